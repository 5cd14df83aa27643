// What a run leaves behind: the summary table and the picture.
#include <gtest/gtest.h>

#include <sstream>

#include "Picture.h"
#include "Summary.h"
#include "World.h"

namespace torvasin::arena {
namespace {

TEST(SummaryTest, MeanLevelHasTwoDecimalsRoundedHalfUp) {
    struct Case {
        std::int64_t levelSum, alive;
        const char* text;
    };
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
    const std::uint8_t levels[] = {10, 200, 1, 1, 2};
    for (std::int32_t x = 0; x < 5; ++x) world.SetLevel(x, 0, levels[x]);
    world.Add(0, 0, 0);
    world.Add(0, 1, 0);
    for (std::int32_t x = 2; x < 5; ++x) world.Add(1, x, 0);
    world.At(1).state.alive = false;
    for (std::size_t i = 0; i < 5; ++i) {
        OrganismState& state = world.At(i).state;
        state.moves = static_cast<std::int64_t>(i) + 1;  // 1..5
        state.attacks = 10;
        state.hits = 7;
        state.gated = static_cast<std::int64_t>(i) * 100;  // 0..400
    }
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
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks;
    const auto word = [&png](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = word(at);
        std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        std::vector<std::uint8_t> data(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        crcs.push_back(word(at + 8 + length));
        chunks.emplace_back(type, data);
        at += 12 + length;
    }
    return chunks;
}

TEST(PictureTest, LevelsImageHoldsOneLevelPerPixel) {
    // 300 x 250 cells: more than one stored block of 65535 bytes.
    World world(300, 250, 2);
    for (std::int32_t y = 0; y < 250; ++y) {
        for (std::int32_t x = 0; x < 300; ++x) {
            world.SetLevel(x, y, static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
        }
    }
    const std::vector<std::uint8_t> png = LevelsPng(world);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    std::vector<std::uint32_t> crcs;
    const auto chunks = Chunks(png, crcs);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].first, "IHDR");
    EXPECT_EQ(chunks[0].second,
              (std::vector<std::uint8_t>{0, 0, 1, 44, 0, 0, 0, 250, 8, 3, 0, 0, 0}));
    EXPECT_EQ(chunks[1].first, "PLTE");
    ASSERT_EQ(chunks[1].second.size(), 768u);
    for (int level : {0, 1, 128, 255}) {
        const Colour colour = LevelColour(static_cast<std::uint8_t>(level));
        EXPECT_EQ(chunks[1].second[static_cast<std::size_t>(level) * 3], colour.red);
        EXPECT_EQ(chunks[1].second[static_cast<std::size_t>(level) * 3 + 2], colour.blue);
    }
    EXPECT_EQ(chunks[3].first, "IEND");
    EXPECT_EQ(crcs[3], 0xAE426082u) << "the CRC of an empty IEND chunk";

    // The zlib stream: header, stored blocks, Adler-32 of the rows.
    const std::vector<std::uint8_t>& z = chunks[2].second;
    ASSERT_EQ(chunks[2].first, "IDAT");
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    std::vector<std::uint8_t> rows;
    std::size_t at = 2;
    for (bool last = false; !last;) {
        last = (z[at] & 1) != 0;
        const std::size_t length = std::size_t{z[at + 1]} | std::size_t{z[at + 2]} << 8;
        EXPECT_EQ(length ^ (std::size_t{z[at + 3]} | std::size_t{z[at + 4]} << 8), 0xFFFFu);
        rows.insert(rows.end(), z.begin() + static_cast<std::ptrdiff_t>(at + 5),
                    z.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        at += 5 + length;
    }
    EXPECT_EQ(at + 4, z.size());
    ASSERT_EQ(rows.size(), 301u * 250u);
    for (std::int32_t y = 0; y < 250; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * 301;
        ASSERT_EQ(rows[row], 0) << "no filter";
        for (std::int32_t x = 0; x < 300; ++x) {
            ASSERT_EQ(rows[row + 1 + static_cast<std::size_t>(x)], world.Level(x, y));
        }
    }
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t adler = std::uint32_t{z[at]} << 24 | std::uint32_t{z[at + 1]} << 16 |
                                std::uint32_t{z[at + 2]} << 8 | z[at + 3];
    EXPECT_EQ(adler, b << 16 | a);
}

TEST(PictureTest, Base64OfTheStandardExamples) {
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
    EXPECT_EQ(Base64({0xFB, 0xFF}), "+/8=");
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(PictureTest, PathsDotsAndTheDead) {
    World world(6, 4, 2);
    Organism& walker = world.Add(0, 0, 0, {100, 100, 0});
    Organism& sitter = world.Add(1, 5, 3);
    Organism& fallen = world.Add(1, 3, 0);
    IOrganism& walking = *walker.Interface();
    walking.Move(kOrgRaiseX, 2);  // (2, 0): one straight segment
    walking.Move(kOrgRaiseY, 1);  // (2, 1): a corner
    walking.PutTriple(12, 100, 300);
    walking.PutA(255);
    walking.PutB(85);
    walking.PutMark(212);
    IOrganism& sitting = *sitter.Interface();
    sitting.PutA(0);
    sitting.PutB(-4);
    fallen.state.alive = false;

    std::ostringstream out;
    WritePicture(out, world, "a <small> & plain run");
    const std::string svg = out.str();
    EXPECT_NE(svg.find("width=\"96\" height=\"64\" viewBox=\"0 0 6 4\""), std::string::npos)
        << "16 pixels a cell at most";
    EXPECT_NE(svg.find("<title>a &lt;small> &amp; plain run</title>"), std::string::npos);
    EXPECT_EQ(Occurrences(svg, "<polyline"), 1u) << "only the walker moved";
    EXPECT_NE(svg.find("<polyline stroke=\"#d08a00\" points=\"0.5,0.5 2.5,0.5 2.5,1.5\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<circle cx=\"2.5\" cy=\"1.5\" r=\"0.90\" fill=\"#0c64ff\" "
                       "fill-opacity=\"1.00\" stroke=\"#d08a00\" stroke-width=\"0.25\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<circle cx=\"5.5\" cy=\"3.5\" r=\"0.30\" fill=\"#2a5db0\" "
                       "fill-opacity=\"0.30\"/>"),
              std::string::npos)
        << "the kind's colour until PutTriple; no outline without a mark\n"
        << svg;
    EXPECT_EQ(Occurrences(svg, "<circle"), 2u) << "the dead get no dot";
    EXPECT_NE(svg.find("<path stroke=\"#2a5db0\" stroke-width=\"0.2\" d=\"M3.2 0.2l0.6 0.6m0 "
                       "-0.6l-0.6 0.6\"/>"),
              std::string::npos)
        << svg;
}

}  // namespace
}  // namespace torvasin::arena
