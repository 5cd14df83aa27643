/*
 * Draws a world as one self-contained SVG document. WritePicture takes the grid from LevelsPng as
 * an image, embeds it as Base64 text, and draws the organisms' paths and dots over it in cell
 * units. The PNG is assembled by hand: Stored wraps the pixel rows in a zlib stream, and Chunk
 * frames each part with its length and checksum. The world is only read.
 */
#include "Picture.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace torvasin::arena {
namespace {

// Most significant byte first, the order that PNG fields and the zlib checksum both use: 1024
// becomes 00 00 04 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The CRC-32 that PNG prescribes, taken a byte at a time through a table built on the first call.
// The starting value and the final inversion are both part of the checksum.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void Chunk(std::vector<std::uint8_t>& png, const char* type,
           const std::vector<std::uint8_t>& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted once the
    // length is written. It is an offset because the inserts may move the buffer. An empty IEND
    // gives 00 00 00 00, 49 45 4E 44, AE 42 60 82.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> Stored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t offset = 0;
    // A block's length field has 16 bits, so longer input is split: 70000 bytes make blocks of
    // 65535 and 4465, the second flagged as last. Testing at the end gives empty input the one
    // final block a stream needs.
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        // The length and its complement, low byte first: 4465 is 0x1171 and gives 71 11 8E EE.
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    // Adler-32 over the raw bytes, without the block headers. Reducing at every step keeps both
    // sums below 65521, so each fits its half of the word.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    Put32(out, (b << 16) | a);
    return out;
}

std::string HexColour(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// A value in hundredths, as a decimal with two places.
std::string Hundredths(int value) {
    // Needs a value that is not negative; 5 gives "0.05", and the callers pass 30 to 100.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
    return text;
}

// The centre of a cell.
std::string Centre(std::int32_t coordinate) { return std::to_string(coordinate) + ".5"; }

// For element text only: quotes pass through unchanged, so the result does not suit an attribute.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Colour LevelColour(std::uint8_t level) {
    if (level == 0) return {236, 226, 198};
    // Level 1 gives the low end and 255 the high end; for level 128 red is 200 - 180 * 127 / 254 =
    // 110.
    const auto mix = [level](int low, int high) {
        return static_cast<std::uint8_t>(low + (high - low) * (level - 1) / 254);
    };
    return {mix(200, 20), mix(226, 92), mix(150, 40)};
}

std::vector<std::uint8_t> LevelsPng(const World& world) {
    const auto width = static_cast<std::uint32_t>(world.Width());
    const auto height = static_cast<std::uint32_t>(world.Height());
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
    Chunk(png, "IHDR", header);

    // The pixels are the levels themselves, used as indices, so the palette has an entry for each
    // of the 256 values. It must come before IDAT.
    std::vector<std::uint8_t> palette;
    for (int level = 0; level < 256; ++level) {
        const Colour colour = LevelColour(static_cast<std::uint8_t>(level));
        palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
    }
    Chunk(png, "PLTE", palette);

    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * height);
    for (std::int32_t y = 0; y < world.Height(); ++y) {
        rows.push_back(0);  // no filter
        for (std::int32_t x = 0; x < world.Width(); ++x) rows.push_back(world.Level(x, y));
    }
    Chunk(png, "IDAT", Stored(rows));
    Chunk(png, "IEND", {});
    return png;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Three bytes make four digits. Bytes missing at the end count as zero and their digits become
    // '=': the single byte 0x4D gives "TQ==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0u);
        out += kDigits[(group >> 18) & 63u];
        out += kDigits[(group >> 12) & 63u];
        out += left > 1 ? kDigits[(group >> 6) & 63u] : '=';
        out += left > 2 ? kDigits[group & 63u] : '=';
    }
    return out;
}

void WritePicture(std::ostream& out, const World& world, const std::string& title) {
    const std::int32_t longest = std::max(world.Width(), world.Height());
    // Whole pixels per cell, aiming at 1024 for the longer side: 100 cells give 10, 20 cells stop
    // at 16, and 2000 cells still get 1. The world needs at least one cell, as the side is a
    // divisor.
    const std::int32_t scale = std::clamp(1024 / longest, 1, 16);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << world.Width() * scale
        << "\" height=\"" << world.Height() * scale << "\" viewBox=\"0 0 " << world.Width() << ' '
        << world.Height() << "\">\n"
        << "<title>" << Escaped(title) << "</title>\n"
        << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
        << "\" style=\"image-rendering:pixelated\" href=\"data:image/png;base64,"
        << Base64(LevelsPng(world)) << "\"/>\n";

    out << "<g fill=\"none\" stroke-width=\"0.15\" stroke-linejoin=\"round\" "
           "stroke-opacity=\"0.7\">\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i).state;
        if (state.path.size() < 2) continue;
        out << "<polyline stroke=\"" << HexColour(KindColour(state.kind)) << "\" points=\"";
        for (std::size_t p = 0; p < state.path.size(); ++p) {
            out << (p == 0 ? "" : " ") << Centre(state.path[p].x) << ',' << Centre(state.path[p].y);
        }
        out << "\"/>\n";
    }
    out << "</g>\n";

    // Living organisms: PutTriple gives the colour, PutA the opacity (0.30
    // to 1.00), PutB the radius (0.30 to 0.90 cells); a mark draws an
    // outline in the kind's colour. The dead: a cross in the kind's colour where they fell.
    out << "<g>\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i).state;
        if (!state.alive) {
            // At (3, 4) the strokes run from 3.2,4.2 to 3.8,4.8 and from 3.8,4.2 to 3.2,4.8.
            out << "<path stroke=\"" << HexColour(KindColour(state.kind))
                << "\" stroke-width=\"0.2\" d=\"M" << state.x << ".2 " << state.y
                << ".2l0.6 0.6m0 -0.6l-0.6 0.6\"/>\n";
            continue;
        }
        // Both values are in hundredths: size 40 gives 30 + 28 = 58, written as 0.58, and glow 128
        // gives 30 + 35 = 65.
        const int radius = 30 + std::clamp(state.size, 0, 85) * 60 / 85;
        const int opacity = 30 + state.glow * 70 / 255;
        out << "<circle cx=\"" << Centre(state.x) << "\" cy=\"" << Centre(state.y) << "\" r=\""
            << Hundredths(radius) << "\" fill=\"" << HexColour(state.colour) << "\" fill-opacity=\""
            << Hundredths(opacity) << '"';
        if (state.mark != 0) {
            out << " stroke=\"" << HexColour(KindColour(state.kind)) << "\" stroke-width=\"0.25\"";
        }
        out << "/>\n";
    }
    out << "</g>\n</svg>\n";
}

}  // namespace torvasin::arena
