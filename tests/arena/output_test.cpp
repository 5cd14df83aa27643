// What a run leaves behind: the summary table and the picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <tuple>

#include "OrganismTables.h"
#include "adapter/OrganismTable.h"
#include "outputs/Encoders.h"
#include "outputs/MapImages.h"
#include "outputs/Palette.h"
#include "outputs/Picture.h"
#include "outputs/Summary.h"
#include "world/World.h"

namespace torvasin::arena {
namespace {

// The index of an organism just added.
std::size_t IndexOf(const OrganismState& organism) {
    // Tests hold on to this index rather than to the reference that Add returns, and look the
    // organism up again through World::At or OrganismTables::Interface.
    return static_cast<std::size_t>(organism.index);
}

TEST(SummaryTest, MeanLevelHasTwoDecimalsRoundedHalfUp) {
    struct Case {
        std::int64_t levelSum, alive;
        const char* text;
    };
    // The halves carry the test: 1 / 8 is 0.125 and must become 0.13, 3 / 8 is 0.375 and must
    // become 0.38, which rounding half to even would only get right for the second. 5 / 3 and 4 /
    // 3 lie clearly on either side of a half. With nobody alive there is no mean, so the text is a
    // dash and no division by zero takes place.
    for (const Case row :
         {Case{5, 3, "1.67"}, Case{4, 3, "1.33"}, Case{1, 8, "0.13"}, Case{3, 8, "0.38"},
          Case{765, 3, "255.00"}, Case{0, 2, "0.00"}, Case{0, 0, "-"}}) {
        KindTotals totals;
        totals.levelSum = row.levelSum;
        totals.alive = row.alive;
        EXPECT_EQ(MeanLevel(totals), row.text) << row.levelSum << " / " << row.alive;
    }
}

TEST(SummaryTest, RowsPerKindAndForAll) {
    // Amber: one alive on level 10, one dead on level 200; Cobalt: three
    // alive on levels 1, 1, 2.
    World world(5, 1, 2);
    // Indexed by x: organism i is added on cell (i, 0), so levels[i] is also the level under
    // organism i.
    const std::uint8_t levels[] = {10, 200, 1, 1, 2};
    for (std::int32_t x = 0; x < 5; ++x) world.SetLevel(x, 0, levels[x]);
    world.Add(0, 0, 0);
    world.Add(0, 1, 0);
    for (std::int32_t x = 2; x < 5; ++x) world.Add(1, x, 0);
    // Organism 1 is the second Amber, on level 200. Its death takes it out of the alive count and
    // the mean, but its counters stay in the sums.
    world.At(1).alive = false;
    for (std::size_t i = 0; i < 5; ++i) {
        OrganismState& state = world.At(i);
        // Different values per organism show which ones a row adds up: Amber's moves are 1 + 2 =
        // 3, Cobalt's 3 + 4 + 5 = 12, and gated gives 0 + 100 and 200 + 300 + 400.
        state.moves = static_cast<std::int64_t>(i) + 1;  // 1..5
        state.attacks = 10;
        state.hits = 7;
        state.gated = static_cast<std::int64_t>(i) * 100;  // 0..400
    }
    // The means cover the living alone: Amber 10 / 1, Cobalt (1 + 1 + 2) / 3 = 1.33, and all (10 +
    // 1 + 1 + 2) / 4 = 3.50. The last is taken from the pooled cells and is not the mean of the
    // two means above it. The failed turns come from the third argument, not from the world.
    EXPECT_EQ(FormatSummary("heading", world, 3),
              "heading\n"
              "kind           alive     moves   attacks      hits     gated  mean level\n"
              "Amber            1/2         3        20        14       100       10.00\n"
              "Cobalt           3/3        12        30        21       900        1.33\n"
              "all              4/5        15        50        35      1000        3.50\n"
              "failed turns: 3\n");
}

// A PNG's chunks: type and data.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Chunks(
    const std::vector<std::uint8_t>& png, std::vector<std::uint32_t>& crcs) {
    // The checksums go to crcs in chunk order, so crcs[i] belongs to chunks[i] as long as the
    // caller passes an empty vector. They are read as stored and not computed here.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks;
    // PNG numbers are big-endian. Each byte is widened to 32 unsigned bits before its shift,
    // because a byte of 128 or more shifted by 24 as an int would run into the sign bit.
    const auto word = [&png](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    // The first 8 bytes are the PNG signature. A chunk is a length, a type, the data and a CRC, so
    // even an empty one takes 12 bytes, and a shorter tail ends the walk.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = word(at);
        std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        std::vector<std::uint8_t> data(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        crcs.push_back(word(at + 8 + length));
        chunks.emplace_back(type, data);
        // The length field counts the data alone; the 12 are the three four-byte fields around it.
        // An IEND chunk with length 0 thus moves the position by 12, to the end of the file.
        at += 12 + length;
    }
    return chunks;
}

// The rows of a PNG's image data: inflated, each behind its filter byte.
std::vector<std::uint8_t> Inflated(const std::vector<std::uint8_t>& z, std::size_t size) {
    // One byte of room more than expected lets a stream that is too long show itself, as a longer
    // result or as an error from uncompress, instead of filling the buffer exactly. It also keeps
    // the buffer from being empty when size is 0.
    std::vector<std::uint8_t> raw(size + 1);
    uLongf length = static_cast<uLongf>(raw.size());
    // On entry length is the room in the buffer, on return the bytes written. EXPECT is used
    // because a fatal ASSERT needs a function that returns void; callers compare the result
    // themselves.
    EXPECT_EQ(uncompress(raw.data(), &length, z.data(), static_cast<uLong>(z.size())), Z_OK);
    raw.resize(length);
    return raw;
}

// Undoes the filters (None and Sub, all that an 8-bit palette image here
// uses) of rows of the given width.
std::vector<std::uint8_t> Unfiltered(const std::vector<std::uint8_t>& rows, std::size_t width) {
    std::vector<std::uint8_t> pixels;
    // With 8 bits a pixel, a row is one filter byte and width data bytes. An incomplete row at the
    // end is left out, so callers check the size of the rows first where it matters.
    for (std::size_t at = 0; at + width + 1 <= rows.size(); at += width + 1) {
        const std::uint8_t filter = rows[at];
        EXPECT_TRUE(filter == 0 || filter == 1) << "filter " << int{filter};
        // Starts again at 0 for each row, as the Sub filter takes the pixel before the first one
        // to be 0.
        std::uint8_t left = 0;
        for (std::size_t x = 0; x < width; ++x) {
            // Sub stores differences modulo 256 and the cast wraps the sum back: a left pixel of
            // 200 and a stored 100 give 300, which is 44. The running value has to be the decoded
            // pixel, not the stored byte.
            const std::uint8_t value =
                static_cast<std::uint8_t>(rows[at + 1 + x] + (filter == 1 ? left : 0));
            pixels.push_back(value);
            left = value;
        }
    }
    return pixels;
}

TEST(PictureTest, LevelsImageHoldsTheMeanLevelOfEachPixelsCells) {
    // 300 x 250 cells of levels that change in every direction.
    World world(300, 250, 2);
    for (std::int32_t y = 0; y < 250; ++y) {
        for (std::int32_t x = 0; x < 300; ++x) {
            // The steps of 7 and 13 differ, so swapped axes or a shifted row would give other
            // levels, and the wrap at 256 brings in the whole range of a byte.
            world.SetLevel(x, y, static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
        }
    }
    struct Case {
        std::int32_t step, width, height;
    };
    // At step 7 neither side divides evenly: 300 / 7 rounds up to 43 columns and 250 / 7 to 36
    // rows. The last column covers 6 cells, the last row 5, and the corner pixel 30 instead of 49.
    for (const Case row : {Case{1, 300, 250}, Case{7, 43, 36}}) {
        const std::vector<std::uint8_t> png = LevelsPng(world, row.step);
        // Fatal, because the next check reads 8 bytes from the start.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        std::vector<std::uint32_t> crcs;
        const auto chunks = Chunks(png, crcs);
        // Exactly four chunks: header, palette, one block of image data and the end. A fifth, such
        // as opacities or a second data chunk, would break the fixed indexes used below.
        ASSERT_EQ(chunks.size(), 4u) << "step " << row.step;
        EXPECT_EQ(chunks[0].first, "IHDR");
        const auto w = static_cast<std::uint8_t>(row.width);
        const auto h = static_cast<std::uint8_t>(row.height);
        // A width of 300 is 256 + 44 and needs a second byte; the heights here, 250 and 36, fit in
        // one.
        const std::uint8_t high = static_cast<std::uint8_t>(row.width >> 8);
        // Width and height take four bytes each. Then come 8 bits a pixel, colour type 3 (a
        // palette), and zeros for the standard compression, the standard filters and no
        // interlacing.
        EXPECT_EQ(chunks[0].second,
                  (std::vector<std::uint8_t>{0, 0, high, w, 0, 0, 0, h, 8, 3, 0, 0, 0}));
        EXPECT_EQ(chunks[1].first, "PLTE");
        // 256 entries of red, green and blue, one for each level, so that a pixel's value is the
        // level itself. Red and blue are compared below, which would reveal a swapped byte order.
        ASSERT_EQ(chunks[1].second.size(), 768u);
        for (int level : {0, 1, 128, 255}) {
            const Colour colour = LevelColour(static_cast<std::uint8_t>(level));
            EXPECT_EQ(chunks[1].second[static_cast<std::size_t>(level) * 3], colour.red);
            EXPECT_EQ(chunks[1].second[static_cast<std::size_t>(level) * 3 + 2], colour.blue);
        }
        EXPECT_EQ(chunks[3].first, "IEND");
        EXPECT_EQ(crcs[3], 0xAE426082u) << "the CRC of an empty IEND chunk";

        ASSERT_EQ(chunks[2].first, "IDAT");
        const auto width = static_cast<std::size_t>(row.width);
        const auto height = static_cast<std::size_t>(row.height);
        const std::vector<std::uint8_t> rows = Inflated(chunks[2].second, (width + 1) * height);
        ASSERT_EQ(rows.size(), (width + 1) * height) << "step " << row.step;
        // Neighbours in a row differ by 7 modulo 256 throughout, so at step 1 the data must shrink
        // well. At step 7, boxes that contain a wrap from 255 to 0 break that pattern, and no size
        // is demanded.
        if (row.step == 1) {
            EXPECT_LT(chunks[2].second.size(), rows.size() / 4) << "compressed";
        }
        const std::vector<std::uint8_t> pixels = Unfiltered(rows, width);
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                // The box filter: the mean of the cells under the pixel,
                // rounded half up; the last row and column hold fewer.
                std::int64_t sum = 0;
                std::int64_t cells = 0;
                for (std::int32_t cy = static_cast<std::int32_t>(y) * row.step;
                     cy < std::min<std::int32_t>(250, static_cast<std::int32_t>(y + 1) * row.step);
                     ++cy) {
                    for (std::int32_t cx = static_cast<std::int32_t>(x) * row.step;
                         cx <
                         std::min<std::int32_t>(300, static_cast<std::int32_t>(x + 1) * row.step);
                         ++cx) {
                        sum += world.Level(cx, cy);
                        ++cells;
                    }
                }
                // Adding half a divisor before the division rounds half up in whole numbers: a sum
                // of 5 over 2 cells gives (10 + 2) / 4 = 3. At step 1 it reduces to the cell's own
                // level. The test stops at the first wrong pixel rather than reporting thousands.
                ASSERT_EQ(pixels[y * width + x], (sum * 2 + cells) / (cells * 2))
                    << "step " << row.step << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PictureTest, Base64OfTheStandardExamples) {
    // The lengths 0 to 6 go twice through the three cases of the last group: no padding, two signs
    // and one.
    const std::pair<std::string, std::string> table[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [text, encoded] : table) {
        EXPECT_EQ(Base64(std::vector<std::uint8_t>(text.begin(), text.end())), encoded) << text;
    }
    // These bits split into 62, 63 and 60, that is '+', '/' and '8'. No text in the table above
    // leads to the digits 62 and 63, where the URL-safe alphabet differs.
    EXPECT_EQ(Base64({0xFB, 0xFF}), "+/8=");
}

// The bytes of Base64 text, which must be well formed.
std::vector<std::uint8_t> FromBase64(const std::string& text) {
    // A character's position in this string is its six-bit value.
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    // Bits not yet written out wait at the low end of group, and bits says how many there are. For
    // "Zg==", 25 and 32 combine to 1632 with 12 bits; shifted right by 4 this gives 102, 'f', and
    // the 4 bits left over are dropped. Older bits simply leave at the top of the unsigned word.
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        // Reading ends at the first padding sign, so where the padding stands is not checked here;
        // the caller does that.
        if (c == '=') break;
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string::npos) {
            ADD_FAILURE() << "not a Base64 digit: " << c;
            return {};
        }
        group = (group << 6) | static_cast<std::uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
        }
    }
    return bytes;
}

TEST(EncodersTest, AStreamDeflatedInPiecesInflatesToTheBytes) {
    // Sizes around nothing, one Base64 group, and well past one piece of
    // output even when the bytes do not compress at all.
    std::uint32_t state = 12345;
    std::vector<std::uint8_t> noise(300000);
    for (std::uint8_t& byte : noise) {
        // A fixed seed makes the noise the same on each run, and unsigned arithmetic wraps without
        // undefined behaviour. The top byte is taken since the low bits of such a generator repeat
        // after short periods.
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::uint8_t> runs(500000);
    // A thousand equal bytes in a row, 500 such runs; from i = 256000 the value wraps back to 0.
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>(i / 1000);
    const std::pair<const char*, std::vector<std::uint8_t>> table[] = {{"empty", {}},
                                                                       {"one byte", {7}},
                                                                       {"three bytes", {1, 2, 3}},
                                                                       {"noise", noise},
                                                                       {"runs", runs}};
    for (const auto& [label, raw] : table) {
        // Fed a piece at a time, small pieces and pieces larger than what
        // the stream gathers before it compresses, in turn.
        Deflater deflater;
        // One round of these sizes adds 1 + 7 + 16384 + 70000 + 3 = 86395 bytes, so the noise and
        // the runs go through several rounds. The min below cuts the final piece to what is left.
        // For the empty input Add is not called at all, and Finish alone must give a complete
        // stream.
        const std::size_t sizes[] = {1, 7, 16384, 70000, 3};
        for (std::size_t at = 0, turn = 0; at < raw.size(); ++turn) {
            const std::size_t size = std::min(sizes[turn % 5], raw.size() - at);
            deflater.Add(raw.data() + at, size);
            at += size;
        }
        std::ostringstream out;
        WriteBase64(out, deflater.Finish());
        const std::string text = out.str();
        const std::size_t pad = text.find('=');
        // The first '=' may stand no earlier than the second character from the end. Padding in
        // the middle would mean that the pieces had been encoded separately and joined.
        EXPECT_TRUE(pad == std::string::npos || pad + 2 >= text.size())
            << label << ": padding only at the end";
        // Both ways are compared with the input, not with each other: streams fed differently may
        // differ in their bytes and still hold the same data.
        EXPECT_EQ(Inflated(FromBase64(text), raw.size()), raw) << label << ", in pieces";
        EXPECT_EQ(Inflated(Deflated(raw), raw.size()), raw) << label << ", whole";
    }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after each hit, so overlapping matches count too. The tests
    // look for the openings of elements, which cannot overlap.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(PictureTest, PathsDotsAndTheDead) {
    World world(6, 4, 2);
    OrganismTables tables(world);
    const std::size_t walker = IndexOf(world.Add(0, 0, 0, {100, 100, 0}));
    const std::size_t sitter = IndexOf(world.Add(1, 5, 3));
    const std::size_t fallen = IndexOf(world.Add(1, 3, 0));
    IOrganism& walking = *tables.Interface(walker);
    walking.Move(kOrgRaiseX, 2);  // (2, 0): one straight segment
    walking.Move(kOrgRaiseY, 1);  // (2, 1): a corner
    // The centre expected below is #0c64ff: 12 is 0c, 100 is 64, and 300 is held to 255, ff.
    walking.PutTriple(12, 100, 300);
    walking.PutA(255);
    walking.PutB(85);
    walking.PutMark(212);
    IOrganism& sitting = *tables.Interface(sitter);
    sitting.PutA(0);
    sitting.PutB(-4);
    // Marked dead directly in the world after the calls through the interface; it has not moved,
    // so it leaves no path.
    world.At(fallen).alive = false;

    std::ostringstream out;
    WritePicture(out, world, "a <small> & plain run");
    const std::string svg = out.str();
    // The sides are 6 * 16 = 96 and 4 * 16 = 64 pixels. Inside, the viewBox keeps cells as the
    // unit, which is why the positions and radii below are in cells.
    EXPECT_NE(svg.find("<svg x=\"16\" y=\"72\" width=\"96\" height=\"64\" viewBox=\"0 0 6 4\""),
              std::string::npos)
        << "16 pixels a cell at most\n"
        << svg;
    // The heading is user text inside XML, so '<' and '&' must be escaped; a plain '>' is allowed
    // there and stays.
    EXPECT_NE(svg.find("<title>a &lt;small> &amp; plain run</title>"), std::string::npos);
    EXPECT_NE(svg.find(">a &lt;small> &amp; plain run</text>"), std::string::npos)
        << "the heading is drawn";
    EXPECT_NE(svg.find(">Amber: 1/1 alive</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">Cobalt: 1/2 alive</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">1 cell</text>"), std::string::npos) << "a scale bar of 6 / 5 cells";

    EXPECT_EQ(Occurrences(svg, "<polyline"), 1u) << "only the walker moved";
    // Points are the centres of cells: the start (0, 0), the corner (2, 0) and the end (2, 1).
    // Cell (1, 0), passed on the straight stretch, gets no point.
    EXPECT_NE(svg.find("<polyline id=\"p1\" points=\"0.5,0.5 2.5,0.5 2.5,1.5\"/>"),
              std::string::npos)
        << svg;
    // The path is defined once and drawn twice by reference, so its points are written a single
    // time.
    EXPECT_EQ(Occurrences(svg, "<use href=\"#p1\""), 2u) << "a casing and the line";
    EXPECT_NE(svg.find("<use href=\"#p1\" stroke=\"#d08a00\"/>"), std::string::npos);

    // The walker: the kind's colour, PutB's largest radius, PutA's full
    // halo, its PutTriple colour in the centre and the ring of a mark around
    // the disc, which leaves the disc its kind's colour.
    EXPECT_NE(
        svg.find("<circle cx=\"2.5\" cy=\"1.5\" r=\"1.25\" fill=\"#d08a00\" "
                 "fill-opacity=\"0.60\" stroke=\"none\"/><circle cx=\"2.5\" cy=\"1.5\" "
                 "r=\"0.97\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.14\"/>"
                 "<circle cx=\"2.5\" cy=\"1.5\" r=\"0.90\" fill=\"#d08a00\" stroke=\"#ffffff\"/>"
                 "<circle cx=\"2.5\" cy=\"1.5\" r=\"0.40\" fill=\"#0c64ff\" stroke=\"none\"/>"),
        std::string::npos)
        << svg;
    // The sitter: no halo at glow 0, the smallest radius, no mark.
    EXPECT_NE(svg.find("\n<circle cx=\"5.5\" cy=\"3.5\" r=\"0.30\" fill=\"#2a5db0\" "
                       "stroke=\"#ffffff\"/><circle cx=\"5.5\" cy=\"3.5\" r=\"0.13\" "
                       "fill=\"#2a5db0\" stroke=\"none\"/>"),
              std::string::npos)
        << "the kind's colour until PutTriple; no halo without glow\n"
        << svg;
    EXPECT_EQ(svg.find("cx=\"3.5\" cy=\"0.5\""), std::string::npos) << "the dead get no dot";
    // The dead: a faint cross, one path per kind, under the living.
    const std::string cross =
        "<path stroke=\"#2a5db0\" d=\"M3.5 0.5m-0.35 -0.35l0.70 0.70m0 -0.70l-0.70 0.70\"/>";
    // The path starts at the centre of cell (3, 0), steps back 0.35 to a corner and draws one
    // diagonal, then lifts to the corner 0.70 above and draws the other.
    const std::size_t dead = svg.find(cross);
    ASSERT_NE(dead, std::string::npos) << svg;
    EXPECT_LT(dead, svg.find("<circle cx=\"2.5\"")) << "the dead are drawn under the living";
    EXPECT_EQ(Occurrences(svg, "d=\"M3.5 0.5m-0.35"), 1u) << "one cross, no casing";
    EXPECT_NE(svg.find("stroke-opacity=\"0.62\""), std::string::npos) << "faint";
    EXPECT_EQ(Occurrences(svg, "<image "), 1u) << "close up: the levels, then elements";
}

// The kinds' entries of the legend: (x, y, text).
std::vector<std::tuple<int, int, std::string>> LegendEntries(const std::string& svg) {
    std::vector<std::tuple<int, int, std::string>> entries;
    for (const char* kind : {"Amber: ", "Cobalt: ", "Jade: ", "Crimson: "}) {
        // The '>' and the colon tie the match to the legend, as the heading lists the kinds
        // without a colon. A kind that is not in the picture is passed over, so the result can be
        // shorter than the list of names.
        const std::size_t text = svg.find(std::string(">") + kind);
        if (text == std::string::npos) continue;
        // Looks backwards from the text for the element that holds it. The 9 and 3 below are the
        // lengths of the searched openings, and stoi stops by itself at the closing quote.
        const std::size_t start = svg.rfind("<text x=\"", text);
        const int x = std::stoi(svg.substr(start + 9));
        const int y = std::stoi(svg.substr(svg.find("y=\"", start) + 3));
        entries.emplace_back(x, y, svg.substr(text + 1, svg.find('<', text) - text - 1));
    }
    return entries;
}

// The pixels of a palette PNG (8 bits, filters None and Sub) and the
// opacity of each palette entry.
struct Decoded {
    std::size_t width = 0;
    // Palette indexes, row after row, not colours; pixel (x, y) is at y * width + x.
    std::vector<std::uint8_t> pixels;
    // Stays empty if the image has no tRNS chunk. By the PNG format, palette entries beyond its
    // end are opaque.
    std::vector<std::uint8_t> alpha;
};
Decoded Decode(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint32_t> crcs;
    const auto chunks = Chunks(png, crcs);
    Decoded image;
    const auto& header = chunks.at(0).second;
    // Only the low two of the four bytes are read, enough for images under 65536 pixels on a side.
    image.width = std::size_t{header[2]} << 8 | header[3];
    const std::size_t height = std::size_t{header[6]} << 8 | header[7];
    for (const auto& [type, data] : chunks) {
        if (type == "tRNS") image.alpha = data;
        // Expects the image data in a single chunk: the pixels are set, not appended, so a second
        // IDAT would replace the first. The header has to be read before this, as it gives the row
        // length.
        if (type == "IDAT") {
            image.pixels = Unfiltered(Inflated(data, (image.width + 1) * height), image.width);
        }
    }
    return image;
}

TEST(PictureTest, FarOutTheOrganismsAreADensityByKindOverTheFaintDead) {
    // 2048 cells on a side: half a pixel a cell on the 1024-pixel map.
    World world(2048, 2048, 4);
    for (int kind = 0; kind < 4; ++kind) {
        // Three of each kind on row 7, at x from 0 to 302. All of them fall into the first pixel
        // at the step of 356 used below.
        for (std::int32_t i = 0; i < 3; ++i) world.Add(kind, 100 * kind + i, 7);
    }
    // Organism 1 is the Amber on cell (1, 7), which leaves eleven of the twelve living.
    world.At(1).alive = false;
    std::ostringstream out;
    WritePicture(out, world, "large");
    const std::string svg = out.str();
    EXPECT_EQ(Occurrences(svg, "<image "), 3u) << "the levels, the dead, the densities";
    EXPECT_EQ(Occurrences(svg, "<circle"), 4u) << "only the legend's";
    // 11 living on 2048 x 2048 cells: a density pixel would be
    // sqrt(cells / 11 / 3) cells on a side, but is 3 pixels of the map at
    // most: 6 cells.
    const std::int32_t step = DensityStep(2048 * 2048, 11);
    // 4194304 / 33 is about 127100, whose root is 356.5, cut to 356. The picture takes 6 instead,
    // since its map has 2 cells a pixel and allows 3 pixels.
    EXPECT_EQ(step, 356);
    EXPECT_NE(svg.find("organisms: a pixel is 6x6 cells"), std::string::npos)
        << svg.substr(svg.size() - 3000);
    // All eleven living in one pixel: Amber's two, and three each of the
    // others, a tie that the pixel's place (0, 0) gives to the first tied
    // kind, Cobalt; the opacity from all eleven.
    const Decoded living = Decode(DensityPng(world, step));
    ASSERT_EQ(living.width, 6u);
    // Maps the opacities from kDensityFloor to 255 onto the shades 1 to kDensityShades in whole
    // numbers: the floor itself gives 1, and 255 gives the last shade.
    const int shade = 1 + (DensityAlpha(11, 356 * 356) - kDensityFloor) * (kDensityShades - 1) /
                              (255 - kDensityFloor);
    // Palette entry 0 means no organisms. After it each kind owns kDensityShades entries in a row,
    // so Cobalt, kind 1, starts one such block after Amber.
    EXPECT_EQ(living.pixels[0], 1 + 1 * kDensityShades + shade - 1);
    EXPECT_EQ(std::count_if(living.pixels.begin(), living.pixels.end(),
                            [](std::uint8_t p) { return p != 0; }),
              1);
    EXPECT_EQ(living.alpha.at(1), kDensityFloor) << "a kind's faintest shade";
    EXPECT_EQ(living.alpha.at(kDensityShades), 255) << "and its strongest";
    // The kind of a pixel: the most numerous; a tie by the pixel's place.
    struct Tie {
        std::vector<std::uint32_t> counts;
        std::int64_t x, y;
        int kind;
    };
    // The answers fit (x + y) modulo the number of tied kinds, counted among the tied ones only.
    // At (1, 0) kinds 0 and 2 tie and the second wins; at (3, 4) four tie and 7 % 4 picks kind 3.
    // Ties over an area thus alternate rather than favour the lower kind. Without any organism the
    // result is -1.
    for (const Tie& row :
         {Tie{{0, 0, 0}, 0, 0, -1}, Tie{{1, 4, 2}, 5, 5, 1}, Tie{{3, 0, 3}, 0, 0, 0},
          Tie{{3, 0, 3}, 1, 0, 2}, Tie{{3, 0, 3}, 1, 1, 0}, Tie{{2, 2, 2, 2}, 3, 4, 3}}) {
        EXPECT_EQ(DensityKind(row.counts.data(), static_cast<int>(row.counts.size()), row.x, row.y),
                  row.kind)
            << row.x << ", " << row.y;
    }
    const Decoded dead = Decode(DeathsPng(world, 2));
    // At 2 cells a pixel, (1, 7) falls into pixel (0, 3) of an image 1024 wide.
    EXPECT_EQ(dead.pixels[3 * 1024 + 0], 1) << "the fallen Amber at (1, 7)";
    EXPECT_EQ(dead.alpha.at(1), kDeathsAlpha);
    EXPECT_EQ(std::count(dead.pixels.begin(), dead.pixels.end(), 0), 1024 * 1024 - 1);

    // The opacity grows with the count, from the floor to full.
    EXPECT_EQ(DensityAlpha(0, 9), 0);
    EXPECT_EQ(DensityAlpha(1, 9), kDensityFloor);
    EXPECT_EQ(DensityAlpha(1, 1), 255);
    EXPECT_LT(DensityAlpha(3, 9), DensityAlpha(4, 9));
    EXPECT_EQ(DensityAlpha(9, 9), 255);
    EXPECT_EQ(DensityAlpha(12, 9), 255);
}

// The picture of a world of this size with an organism of each kind in
// opposite corners.
std::string PictureOfCorners(std::int32_t width, std::int32_t height, const char* title) {
    // Both kinds are present and nobody moves, so the legend has two entries and there are no
    // paths.
    World world(width, height, 2);
    world.Add(0, 0, 0);
    world.Add(1, width - 1, height - 1);
    std::ostringstream out;
    WritePicture(out, world, title);
    return out.str();
}

TEST(PictureTest, ThinGridsGetAMinimumSideAndATrueScaleBar) {
    struct Case {
        std::int32_t width, height;
        const char* map;
        const char* bar;
        const char* note;
    };
    // At their true scale the short sides would be 0.10, 0.61 and 0.68 pixels, so they are raised
    // to 48. The bar follows the long side's scale: 2000 of 10000 cells are 204.8 pixels, 1000 of
    // 5000 the same, and 500 of 3000 are 170.7, each cut to whole pixels.
    for (const Case row :
         {Case{10000, 1, "width=\"1024\" height=\"48\" viewBox=\"0 0 10000 1\"", "v10h204v-10",
               "the map's height (1 cell) is drawn 48 times its size"},
          Case{5000, 3, "width=\"1024\" height=\"48\" viewBox=\"0 0 5000 3\"", "v10h204v-10",
               "the map's height (3 cells) is drawn 48 times its size"},
          Case{2, 3000, "width=\"48\" height=\"1024\" viewBox=\"0 0 2 3000\"", "v10h170v-10",
               "the map's width (2 cells) is drawn 48 times its size"}}) {
        const std::string svg = PictureOfCorners(row.width, row.height, "thin");
        EXPECT_NE(svg.find(row.map), std::string::npos) << row.width << "x" << row.height;
        EXPECT_NE(svg.find(row.bar), std::string::npos)
            << "the bar at the true scale: " << svg.substr(svg.size() - 1500);
        EXPECT_NE(svg.find(row.note), std::string::npos);
        EXPECT_EQ(Occurrences(svg, "<circle"), 2u) << "densities, not stretched discs";
    }
}

TEST(PictureTest, OnAThinGridThePathsAreDrawnInTheMapsOwnPixels) {
    // A line in the stretched cells' units would be 48 times thicker across
    // the grid than along it, and reach over the heading.
    World world(10000, 1, 2);
    OrganismTables tables(world);
    tables.Interface(IndexOf(world.Add(0, 0, 0)))->Move(kOrgRaiseX, 2);
    world.Add(1, 9999, 0);
    std::ostringstream out;
    WritePicture(out, world, "thin");
    const std::string svg = out.str();
    const std::string plain =
        "<svg x=\"16\" y=\"72\" width=\"1024\" height=\"48\" viewBox=\"0 0 1024 48\" "
        "overflow=\"visible\">";
    const std::size_t map = svg.find(plain);
    ASSERT_NE(map, std::string::npos) << svg;
    // In map pixels a cell is 1024 / 10000 = 0.1024 wide, so the centres 0.5 and 2.5 lie at 0.0512
    // and 0.256, written here with the further decimals cut off. 24 is the middle of the 48-pixel
    // height.
    const std::size_t path = svg.find("<polyline id=\"p1\" points=\"0.05,24.00 0.25,24.00\"/>");
    ASSERT_NE(path, std::string::npos) << svg;
    EXPECT_GT(path, map);
    // The path must come before the next nested svg opens; if none follows, find returns npos,
    // which is larger than any position.
    EXPECT_LT(path, svg.find("<svg ", map + 1)) << "the path inside the map that is not stretched";
    EXPECT_EQ(svg.find("vector-effect"), std::string::npos);
}

// A colour as a reader sees it: CIELAB (D65) of the sRGB colour, after the
// simulation of a colour vision without one kind of cone (Machado, Oliveira
// and Fernandes, 2009, at full severity) or with all three.
enum class Vision { kOrdinary, kNoRed, kNoGreen, kNoBlue };
std::array<double, 3> Seen(Colour colour, Vision vision) {
    // Undoes the sRGB transfer curve, with its straight piece near black. The matrices below are
    // meant for linear light and would give wrong colours on the stored values.
    const auto linear = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    std::array<double, 3> rgb = {linear(colour.red), linear(colour.green), linear(colour.blue)};
    // In the order of Vision without kOrdinary, hence the - 1 where they are picked; a new
    // enumerator must keep to that order. Each row adds up to 1, within rounding, so greys stay
    // grey.
    static const double kSimulations[3][3][3] = {{{0.152286, 1.052583, -0.204868},
                                                  {0.114503, 0.786281, 0.099216},
                                                  {-0.003882, -0.048116, 1.051998}},
                                                 {{0.367322, 0.860646, -0.227968},
                                                  {0.280085, 0.672501, 0.047413},
                                                  {-0.011820, 0.042940, 0.968881}},
                                                 {{1.255528, -0.076749, -0.178779},
                                                  {-0.078411, 0.930809, 0.147602},
                                                  {0.004733, 0.691367, 0.303900}}};
    if (vision != Vision::kOrdinary) {
        const auto& m = kSimulations[static_cast<int>(vision) - 1];
        std::array<double, 3> seen{};
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) seen[row] += m[row][c] * rgb[c];
            // The matrices have negative entries and can lead out of the range of a screen colour,
            // so the result is brought back to 0 to 1.
            seen[row] = std::clamp(seen[row], 0.0, 1.0);
        }
        rgb = seen;
    }
    // Each of X, Y and Z is taken relative to the D65 white, for which Y is 1 already. White then
    // gives 1, 1, 1.
    const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    // White comes out at lightness 100 with both colour axes near 0, black at lightness 0, where f
    // is 16 / 116.
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double Apart(Colour a, Colour b, Vision vision) {
    const std::array<double, 3> p = Seen(a, vision);
    const std::array<double, 3> q = Seen(b, vision);
    // The straight-line distance in CIELAB, the measure that kLeast below is stated in.
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(PaletteTest, ThePagesKindsStandOutOnEveryLevelAndFromEachOtherForEveryReader) {
    // 30 in CIELAB: far past a difference that is just seen (about 2.3),
    // for the land as drawn under discs and paled under the densities.
    constexpr double kLeast = 30;
    std::vector<Colour> land;
    for (int level = 0; level < 256; ++level) {
        const Colour c = LevelColour(static_cast<std::uint8_t>(level));
        land.push_back(c);
        // 60 percent of the colour over white: the 102 is 40 percent of 255. Black becomes 102 and
        // white stays 255.
        const auto pale = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 0.6 + 102); };
        land.push_back({pale(c.red), pale(c.green), pale(c.blue)});
    }
    for (const Vision vision :
         {Vision::kOrdinary, Vision::kNoRed, Vision::kNoGreen, Vision::kNoBlue}) {
        const int reader = static_cast<int>(vision);
        for (int kind = 0; kind < kMaxKinds; ++kind) {
            const Colour colour = PageKindColour(kind);
            // Each level has put two colours into land, plain and then paled, so l / 2 is the
            // level and an odd l the paled one.
            for (std::size_t l = 0; l < land.size(); ++l) {
                EXPECT_GE(Apart(colour, land[l], vision), kLeast)
                    << "kind " << kind << " on level " << l / 2 << (l % 2 ? " paled" : "")
                    << ", reader " << reader;
            }
            // Only the kinds before this one, so each pair is compared once and no kind with
            // itself.
            for (int other = 0; other < kind; ++other) {
                EXPECT_GE(Apart(colour, PageKindColour(other), vision), kLeast)
                    << "kinds " << other << " and " << kind << ", reader " << reader;
            }
        }
    }
}

TEST(PictureTest, TheScaleBarIsARoundLengthAtTheTrueScale) {
    // The largest of 1, 2, 5, 10, 20, 50, ... cells within a fifth of the
    // width, drawn as long as those cells are on the map.
    struct Case {
        std::int32_t side;
        const char* bar;
        const char* cells;
    };
    // A cell is 1024 / side pixels but at most 16. A side of 20 allows 4 cells, so 2 are drawn at
    // 16 pixels each, 32. A side of 260 allows 52, so 50 are drawn at 3.94 pixels each, 196.9, cut
    // to 196.
    for (const Case row :
         {Case{20, "v10h32v-10", ">2 cells<"}, Case{7, "v10h16v-10", ">1 cell<"},
          Case{60, "v10h160v-10", ">10 cells<"}, Case{260, "v10h196v-10", ">50 cells<"},
          Case{1000, "v10h204v-10", ">200 cells<"}}) {
        const std::string svg = PictureOfCorners(row.side, row.side, "bar");
        // Searching from the last such path onwards keeps the bar's length and label from being
        // matched elsewhere in the picture.
        const std::string legend = svg.substr(svg.rfind("<path d=\"M"));
        EXPECT_NE(legend.find(row.bar), std::string::npos)
            << row.side << "x" << row.side << ": " << legend;
        EXPECT_NE(legend.find(row.cells), std::string::npos)
            << row.side << "x" << row.side << ": " << legend;
    }
}

// The stroke width of the group that opens with this text.
double GroupStroke(const std::string& svg, const std::string& opening) {
    const std::size_t at = svg.find(opening);
    // A missing group gives -1, less than a real width, so the caller's comparisons fail instead
    // of passing by chance.
    if (at == std::string::npos) return -1;
    // Searches from the start of the opening, not its end, as the opening may itself contain the
    // attribute. 14 is the length of the searched text.
    const std::size_t width = svg.find("stroke-width=\"", at) + 14;
    return std::stod(svg.substr(width, svg.find('"', width) - width));
}

TEST(PictureTest, APathsCasingIsWiderThanItsLine) {
    // A white casing under each path, wider than the line in the kind's
    // colour, on a plain grid, a large one and a thin, stretched one.
    struct Case {
        std::int32_t width, height;
    };
    for (const Case row : {Case{30, 30}, Case{300, 3}, Case{3, 300}, Case{2000, 2000}}) {
        World world(row.width, row.height, 2);
        OrganismTables tables(world);
        // The walker goes along the long side: the grid of 3 x 300 is walked in y, the others in
        // x.
        const bool across = row.width > 3;
        tables.Interface(IndexOf(world.Add(0, 0, 0)))->Move(across ? kOrgRaiseX : kOrgRaiseY, 2);
        world.Add(1, row.width - 1, row.height - 1);
        std::ostringstream out;
        WritePicture(out, world, "paths");
        const std::string svg = out.str();
        const std::string context = std::to_string(row.width) + "x" + std::to_string(row.height);
        ASSERT_NE(svg.find("<use href=\"#p1\""), std::string::npos) << context << ": a path";
        // The two groups differ in what follows the line cap: the casing has one white stroke for
        // the whole group, while the lines' colours are set on each use, so their group goes on
        // with the width.
        const double casing =
            GroupStroke(svg,
                        "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
                        "stroke=\"#ffffff\"");
        const double line =
            GroupStroke(svg,
                        "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
                        "stroke-width=");
        ASSERT_GT(line, 0) << context;
        EXPECT_GT(casing, line) << context << ": the casing " << casing << ", the line " << line;
    }
}

TEST(PictureTest, TheLegendStaysReadable) {
    // Five-digit counts: grouped, and the legend's entries
    // never closer than the text before them needs (7.5 pixels a character
    // of 13-pixel DejaVu Sans at least, after a 36-pixel swatch).
    World crowded(1000, 1000, 4);
    // 49380 organisms, one a cell on the first 50 rows, dealt to the four kinds in turn so that
    // each gets 12345.
    for (std::int32_t i = 0; i < 4 * 12345; ++i) crowded.Add(i % 4, i % 1000, i / 1000);
    std::ostringstream crowdedOut;
    WritePicture(crowdedOut, crowded, "crowded");
    const std::string crowdedSvg = crowdedOut.str();
    EXPECT_NE(crowdedSvg.find(">Crimson: 12,345/12,345 alive</text>"), std::string::npos);
    EXPECT_NE(crowdedSvg.find("Amber 12,345/12,345"), std::string::npos) << "the heading's counts";
    const auto entries = LegendEntries(crowdedSvg);
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        const auto& [x, y, text] = entries[i];
        const auto& [nextX, nextY, nextText] = entries[i + 1];
        // Entries on different lines of the legend cannot overlap, so only neighbours at the same
        // height are measured.
        if (nextY != y) continue;
        // "Amber: 12,345/12,345 alive" has 26 characters, so the next entry must start at least
        // 195 + 36 = 231 pixels further right.
        EXPECT_GE(nextX - x, static_cast<int>(7.5 * static_cast<double>(text.size())) + 36)
            << "'" << text << "' and '" << nextText << "' overlap";
    }
}

TEST(PictureTest, BeyondTheDrawnOrganismsTheyBecomeDensitiesEvenCloseUp) {
    World world(400, 251, 2);
    // The bound is inclusive: this adds one organism more than may be drawn singly. They fill the
    // grid row by row, so kDrawnOrganisms has to stay below 400 * 251 = 100400 for the last one to
    // have a cell.
    for (std::int64_t i = 0; i <= kDrawnOrganisms; ++i) {
        world.Add(static_cast<int>(i % 2), static_cast<std::int32_t>(i % 400),
                  static_cast<std::int32_t>(i / 400));
    }
    std::ostringstream out;
    WritePicture(out, world, "many");
    const std::string svg = out.str();
    EXPECT_EQ(Occurrences(svg, "<circle"), 2u) << "only the legend's, one a kind";
    EXPECT_EQ(Occurrences(svg, "<image "), 2u) << "the levels and the densities";
    EXPECT_NE(svg.find("organisms: a pixel is 1x1 cells"), std::string::npos);
    // Counts closing tags as well. The bound is far below the number of organisms, so one element
    // for each of them would exceed it.
    EXPECT_LT(Occurrences(svg, "<"), 200u) << "elements";
    EXPECT_LT(svg.size(), 1000000u);
}

TEST(PictureTest, LongPathsBecomeAVisitMap) {
    // Back and forth on two cells: every step is a corner.
    World world(2, 1, 2);
    OrganismTables tables(world);
    const std::size_t walker = IndexOf(world.Add(0, 0, 0));
    IOrganism& walking = *tables.Interface(walker);
    // A few steps past the budget, so the change to a visit map happens during the walk and some
    // steps are made after it.
    const std::int64_t steps = static_cast<std::int64_t>(kPathCornerBudget) + 3;
    for (std::int64_t i = 0; i < steps; ++i) {
        // Set afresh before each step, so that a lack of energy cannot cut the walk short; the
        // count of moves is checked after the loop.
        world.At(walker).energy = 255;
        walking.Move(i % 2 == 0 ? kOrgRaiseX : kOrgLowerX, 1);
        // With exactly as many steps as the budget there must be no visit map yet. The limit
        // itself is still allowed, and only a later step may pass it.
        if (i + 1 == static_cast<std::int64_t>(kPathCornerBudget)) {
            ASSERT_EQ(world.Visits(), nullptr) << "still within the budget";
        }
    }
    ASSERT_EQ(world.At(walker).moves, steps);
    const VisitMap* visits = world.Visits();
    ASSERT_NE(visits, nullptr);
    // The recorded corners are given up once the visits are counted, so memory and picture no
    // longer grow with the length of the walk.
    EXPECT_TRUE(world.At(walker).path.empty());
    // The first step leads into (1, 0), so that cell has one more when the total is odd: 5 steps
    // would give 3 and 2. Steps made before the change are counted too, and the starting place is
    // not a step.
    EXPECT_EQ(visits->steps[1], static_cast<std::uint32_t>((steps + 1) / 2)) << "steps into (1, 0)";
    EXPECT_EQ(visits->steps[0], static_cast<std::uint32_t>(steps / 2)) << "steps back into (0, 0)";
    EXPECT_EQ(visits->lastKind[0], 0);

    std::ostringstream out;
    WritePicture(out, world, "long");
    const std::string svg = out.str();
    EXPECT_EQ(Occurrences(svg, "<polyline"), 0u);
    EXPECT_EQ(Occurrences(svg, "<image "), 2u) << "the levels and the visits";
    // A limit far below what a written point for each step would need.
    EXPECT_LT(svg.size(), 20000u);
}

}  // namespace
}  // namespace torvasin::arena
