/*
 * Turns numbers, text and pixels into the bytes of output formats: decimal means and deviations,
 * JSON strings, CSV fields, Base64, zlib data and palette PNG images. Means and deviations are
 * rounded in integers, so their digits do not depend on floating point. PalettePng compresses its
 * rows in one call and wraps each part in a chunk. Deflater instead compresses data that arrives
 * in pieces: the Add calls come first, then Finish ends the stream and returns a reference to the
 * buffer that the object owns.
 */
#include "outputs/Encoders.h"

#include <zlib.h>

#include <algorithm>
#include <compare>
#include <cstdio>
#include <iomanip>
#include <new>
#include <sstream>

namespace torvasin::arena {
namespace {

// Most significant byte first, the order PNG uses: 0x01020304 is written as 01 02 03 04.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void Chunk(std::vector<std::uint8_t>& png, const char* type,
           const std::vector<std::uint8_t>& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length.
    const std::size_t start = png.size();
    // Copies exactly four characters, so the type must have that many; the terminating zero stays
    // out.
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, png.data() + start, static_cast<uInt>(png.size() - start));
    Put32(png, static_cast<std::uint32_t>(crc));
}

// The Base64 digits of size bytes, padded at the end.
void AppendBase64(std::string& out, const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Room for the padded length: 4 bytes make 2 groups of three, hence 8 digits.
    out.reserve(out.size() + (size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        // Bytes past the end count as 0 and their digits become padding: the single byte 0x4D
        // makes the group 0x4D0000, written as TQ==.
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0u) |
                                    (left > 2 ? std::uint32_t{bytes[i + 2]} : 0u);
        out += kDigits[(group >> 18) & 63u];
        out += kDigits[(group >> 12) & 63u];
        out += left > 1 ? kDigits[(group >> 6) & 63u] : '=';
        out += left > 2 ? kDigits[group & 63u] : '=';
    }
}

}  // namespace

std::optional<std::string> Mean(std::int64_t sum, std::int64_t count) {
    if (count == 0) return std::nullopt;
    // Rounds 100 * sum / count half up without fractions: 2 over 3 gives 403 / 6 = 67, so 0.67.
    // This needs a sum of 0 or more, as integer division cuts towards 0.
    const std::int64_t hundredths = (sum * 200 + count) / (count * 2);
    std::ostringstream out;
    // setw holds for the next number only, so it must stand right before the hundredths: 5 becomes
    // 05.
    out << hundredths / 100 << '.' << std::setw(2) << std::setfill('0') << hundredths % 100;
    return out.str();
}

std::string MeanOf(std::int64_t sum, std::int64_t count) { return Mean(sum, count).value_or("-"); }

namespace {

// An unsigned 128-bit number, high word first, so that the default order is
// the numbers' order.
struct Wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const Wide&) const = default;
};
Wide Multiply(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
    // Long multiplication with 32-bit halves: each of the four partial products fits in 64 bits.
    const std::uint64_t lowLow = (a & kHalf) * (b & kHalf);
    const std::uint64_t lowHigh = (a & kHalf) * (b >> 32);
    const std::uint64_t highLow = (a >> 32) * (b & kHalf);
    const std::uint64_t highHigh = (a >> 32) * (b >> 32);
    // Three values below 2^32 cannot overflow here; what exceeds 32 bits is the carry into the
    // high word.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kHalf) + (highLow & kHalf);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & kHalf)};
}

}  // namespace

std::optional<std::string> StandardDeviation(std::int64_t sum, std::int64_t squares,
                                             std::int64_t count) {
    if (count == 0) return std::nullopt;
    // sd = sqrt(v) / n with v = n * squares - sum^2 (at least 0). In
    // hundredths rounded half up it is the largest t with t - 1/2 <= 100 sd,
    // that is (2t - 1)^2 n^2 <= 40000 v; values up to 255 give sd <= 127.5.
    const auto n = static_cast<std::uint64_t>(count);
    // The values 1 and 3 have sum 4 and squares 10, so v = 2 * 10 - 16 = 4 and the deviation is 2
    // / 2 = 1. It divides by n, not by n - 1.
    const std::uint64_t v = n * static_cast<std::uint64_t>(squares) -
                            static_cast<std::uint64_t>(sum) * static_cast<std::uint64_t>(sum);
    // 40000 v can pass 64 bits when the count is large, hence the wide product.
    const Wide limit = Multiply(40000, v);
    std::uint64_t low = 0;       // holds
    std::uint64_t high = 12751;  // does not
    // low satisfies the condition and high does not, all the way down to neighbours. t is at least
    // 1, so 2t - 1 cannot wrap below 0.
    while (high - low > 1) {
        const std::uint64_t t = (low + high) / 2;
        // Both sides are squared, which avoids a root. In the example, t = 100 gives 199^2 * 4 =
        // 158404, within 160000, and t = 101 gives 161604, so the result is 1.00. n * n must fit
        // in 64 bits, so the count must stay below 2^32.
        if (Multiply((2 * t - 1) * (2 * t - 1), n * n) <= limit) {
            low = t;
        } else {
            high = t;
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(low / 100),
                  static_cast<int>(low % 100));
    return std::string(text);
}

namespace {

// The length of the UTF-8 sequence that starts at text[at], 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range allowed for the second byte. Some lead bytes narrow it: after E0 and F0 the low
    // values would be overlong forms, after ED the high ones are surrogates, and after F4 they
    // pass U+10FFFF. Later bytes keep the full range.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid, and the loop below would read past
    // the end.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        const std::size_t length = Utf8Length(text, at);
        if (length == 0) {
            // One replacement for each bad byte, moving on by one byte so that a valid character
            // right after it is kept. A text ending in E2 82 gives two replacements.
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<') {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
        at += length;
    }
    return out + '"';
}

std::string CsvField(const std::string& text) {
    // Only a comma, a quote or a line break calls for quoting; inside quotes, a quote is doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& raw) {
    // The worst-case size, so compress2 cannot run out of room. It takes size as the capacity and
    // leaves the real length there, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::bad_alloc();
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> PalettePng(std::uint32_t width, std::uint32_t height,
                                     const std::vector<Colour>& palette,
                                     const std::vector<std::uint8_t>& alpha,
                                     const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The rows go in as they are, so the caller must already have put PNG's filter byte before
    // each row of one-byte palette indices.
    std::vector<std::uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    // 8 bits a pixel, colour type 3 (palette), the standard compression and filter methods, no
    // interlacing.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    Chunk(png, "IHDR", header);
    std::vector<std::uint8_t> colours;
    for (const Colour colour : palette) {
        colours.insert(colours.end(), {colour.red, colour.green, colour.blue});
    }
    Chunk(png, "PLTE", colours);
    // PNG wants tRNS after PLTE and before IDAT; without it, all the colours are opaque.
    if (!alpha.empty()) Chunk(png, "tRNS", alpha);
    Chunk(png, "IDAT", Deflated(rows));
    Chunk(png, "IEND", {});
    return png;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    AppendBase64(out, bytes.data(), bytes.size());
    return out;
}

void WriteBase64(std::ostream& out, const std::vector<std::uint8_t>& bytes) {
    // A multiple of 3, so that only the last piece can end in padding and the pieces joined equal
    // the Base64 of the whole. 65538 bytes make 87384 digits, which bounds the text held at a
    // time.
    constexpr std::size_t kPiece = 3 * 21846;
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        text.clear();
        AppendBase64(text, bytes.data() + at, std::min(kPiece, bytes.size() - at));
        out << text;
    }
}

struct Deflater::Stream {
    // Zeroed, which makes zlib use its default allocation functions.
    z_stream z = {};
};

Deflater::Deflater() : stream_(std::make_unique<Stream>()) {
    // 15 is the largest window, with zlib's header and checksum. Z_RLE looks only for runs of the
    // same byte, which is fast and suits data with long runs.
    if (deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        throw std::bad_alloc();
    }
}

Deflater::~Deflater() { deflateEnd(&stream_->z); }

void Deflater::Run(const std::uint8_t* bytes, std::size_t size, int flush) {
    z_stream& z = stream_->z;
    std::uint8_t piece[1 << 14];
    for (;;) {
        // zlib takes at most a uInt of input at a time.
        const std::size_t take = std::min<std::size_t>(size, 1u << 30);
        // zlib's pointer is not const by default, but deflate only reads the input.
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(take);
        z.next_out = piece;
        z.avail_out = sizeof piece;
        // The caller's flush goes with the last slice only; Z_FINISH on an earlier one would end
        // the stream too soon.
        const int last = take == size ? flush : Z_NO_FLUSH;
        const int status = deflate(&z, last);
        // Z_BUF_ERROR is no failure here: it means that no progress was possible, as when the
        // previous pass took all the input and exactly filled the piece.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            throw std::bad_alloc();
        }
        out_.insert(out_.end(), piece, piece + (sizeof piece - z.avail_out));
        const std::size_t used = take - z.avail_in;
        bytes += used;
        size -= used;
        // Done once the input is taken and zlib had room to spare (or, at
        // the end, once the stream ended).
        if (last == Z_FINISH ? status == Z_STREAM_END : size == 0 && z.avail_out != 0) return;
    }
}

void Deflater::Add(const std::uint8_t* bytes, std::size_t size) {
    // Small pieces wait, so that zlib is called on pieces of some size.
    constexpr std::size_t kGather = 1 << 14;
    if (pending_.size() + size <= kGather) {
        pending_.insert(pending_.end(), bytes, bytes + size);
        return;
    }
    // What is waiting goes to zlib first, or the bytes would be compressed out of order. With
    // 15000 bytes waiting, another 5000 would pass 16384, so the 15000 are compressed and the 5000
    // wait.
    if (!pending_.empty()) {
        Run(pending_.data(), pending_.size(), Z_NO_FLUSH);
        pending_.clear();
    }
    if (size <= kGather) {
        pending_.insert(pending_.end(), bytes, bytes + size);
    } else {
        // A large piece goes straight to zlib without being copied to pending_.
        Run(bytes, size, Z_NO_FLUSH);
    }
}

const std::vector<std::uint8_t>& Deflater::Finish() {
    // Needed even when nothing is waiting, since it writes out what zlib still holds and the
    // closing checksum.
    Run(pending_.data(), pending_.size(), Z_FINISH);
    pending_.clear();
    return out_;
}

}  // namespace torvasin::arena
