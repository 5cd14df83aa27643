// The statistics and the viewer page's data as a reader takes them apart:
// rows that stay rows and fields that stay valid, and the page's frames,
// ticks and counts decoded from what the page holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/Encoders.h"
#include "outputs/Events.h"
#include "outputs/OrganismStats.h"
#include "outputs/Stats.h"
#include "outputs/SummaryTable.h"
#include "outputs/Viewer.h"
#include "outputs/Writer.h"
#include "world/World.h"

namespace torvasin::arena {
namespace {

// Each row pairs a text with the whole JSON string expected, outer quotes included, and the label
// names the row that fails.
TEST(JsonStringTest, EscapesWhatAScriptOrAParserWouldMisreadAndKeepsUtf8) {
    struct Case {
        const char* label;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "Torvasin", "\"Torvasin\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line break and tab", "a\nb\tc", "\"a\\u000ab\\u0009c\""},
        {"a script's end", "x</script>y", "\"x\\u003c/script>y\""},
        {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x9B",
         "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\x9B\""},
        {"a byte that is no UTF-8", "lib\xFF.so", "\"lib\\ufffd.so\""},
        {"a lone continuation byte", "\x80", "\"\\ufffd\""},
        {"a sequence cut short", "a\xE2\x82", "\"a\\ufffd\\ufffd\""},
        {"an overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& row : cases) EXPECT_EQ(JsonString(row.text), row.json) << row.label;
}

TEST(FormatOfNameTest, EndingsInAnyCase) {
    // The last ending decides, whatever stands before it: run.jsonl.csv is CSV, and run.jsonl.txt
    // has no format at all. The bare name jsonl has no dot, so it is no ending either.
    const std::pair<const char*, std::optional<Format>> cases[] = {
        {"run.jsonl", Format::kJsonLines}, {"RUN.JSONL", Format::kJsonLines},
        {"run.JsonL", Format::kJsonLines}, {"run.csv", Format::kCsv},
        {"RUN.CSV", Format::kCsv},         {"run.Json", Format::kJson},
        {"jsonl", std::nullopt},           {"run.jsonl.txt", std::nullopt},
        {"run.jsonl.csv", Format::kCsv},   {"run.svg", std::nullopt},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(FormatOfName(path), format) << path;
}

// Splits CSV text into records of fields the way a CSV reader does: quoted
// fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    // One record with one empty field stands ready from the start, so that records.back().back()
    // is valid for the first character.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote must be tried before a closing one, or the first of the pair would
            // end the field. The extra step of i skips the second: "a""b" in quotes reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                records.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                records.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A comma opens the next field at once, so a trailing comma leaves an empty last
            // field, as a row whose last mean is missing needs.
            records.back().emplace_back();
        } else if (c == '\n') {
            // The 1 builds a record of one empty field, keeping back().back() valid for what
            // follows the line break.
            records.emplace_back(1);
        } else {
            // A carriage return outside quotes lands here as an ordinary character, so this reader
            // alone does not show whether a writer quoted it.
            records.back().back() += c;
        }
    }
    // The line break that ends the text has already opened another record. It is dropped here,
    // while a blank line in the middle stays as a record of one field and fails the callers' field
    // counts. Empty text gives no records.
    if (records.back() == std::vector<std::string>(1)) records.pop_back();
    return records;
}

// The two rows set a mean of zero against no mean at all: one kind has a living organism at level
// 0, the other has nobody alive.
TEST(SummaryTableTest, LibrariesStayOneFieldAndNoOneAliveHasNoMean) {
    // Amber alive on a level-0 cell, Cobalt dead; the libraries hold a
    // comma, a quote and a carriage return.
    World world(4, 1, 2);
    world.Add(0, 0, 0);
    // The organism is added and then marked dead in place, so the world still holds it but the
    // alive count of its kind is 0.
    world.Add(1, 2, 0).alive = false;
    WorldSettings settings;
    settings.width = 4;
    settings.height = 1;
    settings.perKind = 1;
    settings.seed = 9;
    const std::vector<std::string> libraries = {"a,b \"c\".so", "d\re.so"};
    std::ostringstream out;
    WriteSummaryTableHeader(out);
    // The pair {0, 2} is indexed by kind, like the libraries. Cobalt's 2 comes back in column 14
    // of its row.
    WriteSummaryTableRows(out, settings, 5, world, {0, 2}, libraries);
    const auto records = CsvRecords(out.str());
    // The counts are asserted rather than expected, because the checks below index records and
    // columns that must exist.
    ASSERT_EQ(records.size(), 3u) << out.str();
    for (const auto& record : records) ASSERT_EQ(record.size(), 16u) << out.str();
    EXPECT_EQ(records[0][7], "library");
    EXPECT_EQ(records[1][7], libraries[0]);
    EXPECT_EQ(records[2][7], libraries[1]);
    // This looks at the raw text, since CsvRecords returns the same field whether or not the
    // carriage return was quoted.
    EXPECT_NE(out.str().find(",\"d\re.so\","), std::string::npos) << "a carriage return is quoted";
    EXPECT_EQ(
        (std::vector<std::string>{records[1][0], records[1][5], records[1][6], records[1][8]}),
        (std::vector<std::string>{"4", "9", "Amber", "1"}));
    EXPECT_EQ(records[1][15], "0.00");
    EXPECT_EQ(records[2][8], "0") << "alive";
    EXPECT_EQ(records[2][14], "2") << "failed";
    EXPECT_EQ(records[2][15], "") << "the mean level of a kind with none alive";
}

// One tick's rows for two kinds: Amber alive, Cobalt with nobody left.
std::vector<KindTick> AmberAliveCobaltGone() {
    // The sum of levels is odd for two organisms, so that the mean has a fraction to print: 301 /
    // 2 is 150.50.
    KindTick amber;
    amber.alive = 2;
    amber.levelSum = 301;
    amber.healthSum = 200;
    amber.energySum = 20;
    amber.chargeSum = 9;
    // Cobalt sets a death but no living organisms, which leaves each of its means without a
    // divisor. The order of the returned list is the order of kinds.
    KindTick cobalt;
    cobalt.died = 1;
    return {amber, cobalt};
}

// The same two rows are written as CSV and as JSON lines, since a missing mean is an empty field
// in the first and null in the second.
TEST(StatsRowsTest, LibrariesStayOneFieldAndNoOneAliveHasNoMean) {
    // Libraries a file system allows: a line break, a comma, a quote, a file
    // named "-", and a byte that is no UTF-8.
    const std::vector<std::string> libraries[] = {
        {"plug-ins/line\nbreak.so", "a,b \"c\".so"},
        {"-", "lib\xFF.so"},
        {"my \"plug-in\".so", "plug-ins/a\"b.so"},  // quotes, and nothing else to quote
    };
    for (const std::vector<std::string>& library : libraries) {
        const std::string context = library[0] + " | " + library[1];
        std::ostringstream csv;
        WriteStatsHeader(csv, RowFormat::kCsv);
        WriteStatsRows(csv, RowFormat::kCsv, {1, 7, library}, 3, AmberAliveCobaltGone());
        const auto records = CsvRecords(csv.str());
        ASSERT_EQ(records.size(), 3u) << context << "\n" << csv.str();
        for (const auto& record : records) ASSERT_EQ(record.size(), 28u) << context;
        EXPECT_EQ(records[1][4], library[0]) << context;
        EXPECT_EQ(records[2][4], library[1]) << context;
        EXPECT_EQ(records[1][12], "150.50");
        EXPECT_EQ(records[2][5], "0") << "alive";
        // Columns 12 to 27 are the means and spreads. Each must be empty instead of 0, which a
        // reader would take for a measured value.
        for (std::size_t mean = 12; mean < 28; ++mean) {
            EXPECT_EQ(records[2][mean], "")
                << "a mean or spread with nobody alive, column " << mean;
        }

        std::ostringstream json;
        WriteStatsRows(json, RowFormat::kJsonLines, {1, 7, library}, 3, AmberAliveCobaltGone());
        // Splitting at line breaks relies on the library's own break being escaped. Were it
        // written raw, the first case would cut Amber's row in two and the line read as Cobalt's
        // would be the rest of it.
        std::istringstream lines(json.str());
        std::string amber;
        std::string cobalt;
        std::getline(lines, amber);
        std::getline(lines, cobalt);
        // JsonString gives the expected spelling here; its own escapes are pinned by the first
        // test of these.
        EXPECT_NE(amber.find("\"library\":" + JsonString(library[0]) + ","), std::string::npos)
            << amber;
        EXPECT_NE(amber.find("\"mean_level\":150.50,"), std::string::npos) << amber;
        EXPECT_NE(cobalt.find("\"mean_level\":null,\"mean_health\":null,\"mean_energy\":null,"
                              "\"mean_charge\":null,\"sd_level\":null,\"min_level\":null,"),
                  std::string::npos)
            << cobalt;
        // The byte 0xFF of the second case's library must not reach the row as it is, since JSON
        // text has to be valid UTF-8.
        EXPECT_EQ(cobalt.find_first_of("\xFF\n"), std::string::npos) << cobalt;
    }
}

// What a page's data holds, taken from the page by its keys.
class PageData {
public:
    explicit PageData(std::string page) : page_(std::move(page)) {}

    // The numbers of a flat list: "frameTicks":[1,4,...].
    std::vector<std::int64_t> Numbers(const std::string& key) const {
        // The key comes with its quotes, as in "\"frameTicks\"", unlike that of Each, which adds
        // them itself. Only the first list under the key is read, and a missing key gives an empty
        // result, so callers check for emptiness before using front or back.
        std::vector<std::int64_t> numbers;
        std::size_t at = Find(key + ":[");
        if (at == std::string::npos) return numbers;
        // The list is cut at the first closing bracket, which is right only for a flat list of
        // numbers.
        std::istringstream list(page_.substr(at, page_.find(']', at) - at));
        for (std::string item; std::getline(list, item, ',');) numbers.push_back(std::stoll(item));
        return numbers;
    }
    // Every value of a key that stands more than once: "organisms":3.
    std::vector<std::int64_t> Each(const std::string& key) const {
        // Values come in the order they stand in the page, so callers may take at(0) as the first.
        // For "organisms" that is the run's total, followed by one count for each kind.
        std::vector<std::int64_t> values;
        const std::string marker = "\"" + key + "\":";
        for (std::size_t at = page_.find(marker); at != std::string::npos;
             at = page_.find(marker, at + 1)) {
            // std::stoll stops at the first character that is no digit, so the rest of the page
            // after the number does no harm. A value that is not a number would throw.
            values.push_back(std::stoll(page_.substr(at + marker.size())));
        }
        return values;
    }
    // The bytes of each organism in a frame, and where each column starts
    // (in bytes a column of one byte an organism takes): "columns":[{"name":
    // "x","bytes":2},...].
    std::map<std::string, std::int64_t> ColumnStarts(std::int64_t& bytesPerOrganism) const {
        std::map<std::string, std::int64_t> starts;
        // The total is handed back through the argument, which is reset first, so whatever the
        // caller had in it does not count.
        bytesPerOrganism = 0;
        const std::size_t at = Find("\"columns\":[");
        const std::size_t end = page_.find(']', at);
        // A search that finds nothing returns npos, the greatest size_t, so the one comparison
        // with end stops the loop both past the list and when no name is left.
        for (std::size_t name = page_.find("\"name\":\"", at); name < end;
             name = page_.find("\"name\":\"", name + 1)) {
            // Eight is the length of "name":" with its quotes and colon, and also that of "bytes":
            // below.
            const std::size_t from = name + 8;
            // The start is stored before the column's own bytes are added. Columns of 2, 2 and 1
            // bytes start at 0, 2 and 4; times the number of organisms, that is the offset within
            // a frame.
            starts[page_.substr(from, page_.find('"', from) - from)] = bytesPerOrganism;
            bytesPerOrganism += std::stoll(page_.substr(page_.find("\"bytes\":", name) + 8));
        }
        return starts;
    }
    // The frames as the page decodes them (outputs/Frames.h): the kinds,
    // then each recorded tick's columns, each value little-endian.
    std::vector<std::uint8_t> Frames() const {
        // Decoding undoes the steps in order: Base64 and zlib in Stream, then byte planes, signed
        // differences and predictions here. The result is the plain layout: one kind byte per
        // organism, then for each frame its columns with whole values side by side.
        const std::vector<std::uint8_t> stream = Stream();
        // A non-empty from names another column of the same frame that the values are predicted
        // from. An empty one means the column is predicted from the frame before.
        struct Column {
            std::string name;
            int bytes;
            std::string from;
        };
        std::vector<Column> columns;
        const std::size_t at = Find("\"columns\":[");
        const std::size_t end = page_.find(']', at);
        for (std::size_t open = page_.find('{', at); open < end; open = page_.find('{', open + 1)) {
            const std::string object = page_.substr(open, page_.find('}', open) - open);
            // Gives an empty string when the object lacks the key, which is how a column without
            // from is told apart. The 4 counts the key's two quotes, the colon and the value's
            // opening quote.
            const auto text = [&](const std::string& key) {
                const std::size_t from = object.find("\"" + key + "\":\"");
                if (from == std::string::npos) return std::string();
                const std::size_t start = from + key.size() + 4;
                return object.substr(start, object.find('"', start) - start);
            };
            columns.push_back({text("name"),
                               std::stoi(object.substr(object.find("\"bytes\":") + 8)),
                               text("from")});
        }
        // The first "organisms" in the page is the run's total; the later ones belong to single
        // kinds.
        const std::size_t n = static_cast<std::size_t>(Each("organisms").at(0));
        const std::size_t frames = Numbers("\"frameTicks\"").size();
        // The kinds open the stream uncoded, one byte an organism, and are copied through. Reading
        // the frames therefore starts at n.
        std::vector<std::uint8_t> out(stream.begin(),
                                      stream.begin() + static_cast<std::ptrdiff_t>(n));
        std::size_t read = n;
        // Holds the previous frame's decoded values by column name, which the differences of the
        // next frame are added to.
        std::map<std::string, std::vector<std::uint32_t>> last;
        for (std::size_t f = 0; f < frames; ++f) {
            std::map<std::string, std::vector<std::uint32_t>> now;
            for (const Column& column : columns) {
                // Each column of each frame opens with the number of bytes its coded differences
                // take. A width of 0 has no data after it and means that every difference is 0.
                const int width = stream.at(read++);
                std::vector<std::uint32_t>& values = now[column.name];
                values.assign(n, 0);
                for (std::size_t i = 0; i < n; ++i) {
                    std::uint32_t coded = 0;
                    for (int p = 0; p < width; ++p) {
                        // The bytes lie in planes: first the lowest byte of all organisms, then
                        // the next byte of all. With 5 organisms and a width of 2, organism 1 has
                        // its low byte at read + 1 and its high byte at read + 6.
                        coded |=
                            std::uint32_t{stream.at(read + static_cast<std::size_t>(p) * n + i)}
                            << (8 * p);
                    }
                    // The sign sits in the lowest bit, so that small differences of either sign
                    // need few bytes: coded 0, 1, 2, 3 stand for 0, -1, 1, -2. For 3, the shift
                    // gives 1, and flipping all its bits gives -2 modulo 2^32.
                    const std::uint32_t difference = (coded >> 1) ^ (0u - (coded & 1u));
                    std::uint32_t predicted = 0;
                    if (!column.from.empty()) {
                        // An organism whose "played" is 0 is predicted as 0, not from the other
                        // column. Both "played" and the source column must come earlier in the
                        // column list, or at() throws.
                        if (now.at("played")[i] != 0) predicted = now.at(column.from)[i];
                    } else if (f > 0) {
                        // The first frame has none before it, so its differences are taken from 0
                        // and hold the values themselves.
                        predicted = last.at(column.name)[i];
                    }
                    values[i] = predicted + difference;
                    // The sum wraps at the column's own size: in a one-byte column, 255 and a
                    // difference of 1 give 0. Four-byte columns wrap by themselves in 32 bits, and
                    // shifting 1u by 32 would be undefined.
                    if (column.bytes < 4) values[i] &= (1u << (8 * column.bytes)) - 1;
                    for (int b = 0; b < column.bytes; ++b) {
                        out.push_back(static_cast<std::uint8_t>(values[i] >> (8 * b)));
                    }
                }
                // The cursor moves past all planes of the column at once, because the loop above
                // reads by offset and leaves read alone.
                read += static_cast<std::size_t>(width) * n;
            }
            last = std::move(now);
        }
        // A stream that is too short already throws from at(); this catches bytes left over, as
        // when the column list and the coded data disagree.
        EXPECT_EQ(read, stream.size()) << "the stream ends with its last frame";
        return out;
    }

private:
    // The frames' coded stream, out of Base64 and zlib.
    std::vector<std::uint8_t> Stream() const {
        const std::size_t at = Find("\"frames\":\"");
        const std::string text = page_.substr(at, page_.find('"', at) - at);
        std::vector<std::uint8_t> bytes;
        std::uint32_t bits = 0;
        int count = 0;
        for (const char c : text) {
            const std::string alphabet =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const std::size_t value = alphabet.find(c);
            // The padding sign = is not in the alphabet, so it ends the data here.
            if (value == std::string::npos) break;
            // Every character adds 6 bits, and a byte is taken once 8 are there. Four characters
            // leave counts of 6, 4, 2 and 0 and yield three bytes. Old bits pushed out at the top
            // do not matter, since the cast keeps only the low 8 after the shift.
            bits = bits << 6 | static_cast<std::uint32_t>(value);
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes.push_back(static_cast<std::uint8_t>(bits >> count));
            }
        }
        // The unpacked size is not known beforehand, so the buffer starts at 64 KiB and doubles
        // while zlib reports it too small. At 1 GiB the retries end and the status check fails
        // instead of looping on.
        for (std::size_t room = 1 << 16;; room *= 2) {
            std::vector<std::uint8_t> raw(room);
            uLongf size = static_cast<uLongf>(raw.size());
            const int status =
                uncompress(raw.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
            if (status == Z_BUF_ERROR && room < (std::size_t{1} << 30)) continue;
            EXPECT_EQ(status, Z_OK);
            // On success zlib has set size to the bytes it wrote, which is less than or equal to
            // the room offered.
            raw.resize(size);
            return raw;
        }
    }

    // Returns the place just behind the marker, where the value begins, and passes npos on
    // unchanged so that callers can test for it.
    std::size_t Find(const std::string& marker) const {
        const std::size_t at = page_.find(marker);
        return at == std::string::npos ? at : at + marker.size();
    }
    std::string page_;
};

// The world is recorded as it stands for every tick from 1 to ticks; nothing moves between them.
// The default libraries suit two kinds, so a world with three passes its own list.
std::string Page(const World& world, std::int64_t ticks,
                 const std::vector<std::string>& libraries = {"Torvasin", "Torvasin"}) {
    PageRecording replay(world, ticks);
    std::vector<KindTick> rows(static_cast<std::size_t>(world.Kinds()));
    for (std::int64_t tick = 1; tick <= ticks; ++tick) replay.AddTick(tick, world, rows);
    std::ostringstream out;
    replay.Write(out, world, "a run", libraries, PageCommand{"torvasin-arena", "/work", "posix"});
    return out.str();
}

// Keeping every 3rd of 200,000 ticks gives 1, 4, ... 199,999, which is 66,667 frames, and the last
// tick makes 66,668. Every 2nd would give 100,000 and the last, one frame over the budget for 10
// organisms.
TEST(PageRecordingTest, SampledRunsKeepTheLastTickAndStayWithinTheBudget) {
    struct Case {
        std::int32_t perKind;
        std::int64_t ticks;
    };
    // 10 organisms x 200,000 ticks: every 3rd tick from 1, and the last;
    // 100 x 20,000: exactly the budget's 10,000 ticks; 2 x 3: every tick.
    for (const Case row : {Case{5, 200000}, Case{50, 20000}, Case{1, 3}}) {
        // Each kind has a row of its own, as wide as the kind is numerous, so no two organisms
        // share a cell.
        World world(row.perKind, 2, 2);
        for (std::int32_t x = 0; x < row.perKind; ++x) {
            world.Add(0, x, 0);
            world.Add(1, x, 1);
        }
        const std::int64_t organisms = 2 * row.perKind;
        const std::string context =
            std::to_string(organisms) + " organisms x " + std::to_string(row.ticks) + " ticks";
        const PageData page(Page(world, row.ticks));
        const std::vector<std::int64_t> ticks = page.Numbers("\"frameTicks\"");
        ASSERT_FALSE(ticks.empty()) << context;
        EXPECT_EQ(ticks.front(), 1) << context;
        EXPECT_EQ(ticks.back(), row.ticks) << context << ": the last tick is shown";
        EXPECT_LE(static_cast<std::int64_t>(ticks.size()) * organisms, viewer::kFrameBudget)
            << context << ": " << ticks.size() << " frames";
        const std::int64_t stride = page.Each("stride").at(0);
        // The loop leaves out the last gap, which may be shorter than the stride: from 199,999 to
        // 200,000 it is 1, not 3. That gap is checked on its own below.
        for (std::size_t i = 1; i + 1 < ticks.size(); ++i) {
            ASSERT_EQ(ticks[i], ticks[i - 1] + stride) << context << ", frame " << i;
        }
        EXPECT_LE(ticks.back() - ticks[ticks.size() - 2], stride) << context;
        std::int64_t bytes = 0;
        // Called only for the bytes an organism takes in a frame; the returned starts are not
        // needed.
        page.ColumnStarts(bytes);
        EXPECT_EQ(page.Frames().size(), static_cast<std::size_t>(organisms) *
                                            (1 + static_cast<std::size_t>(bytes) * ticks.size()))
            << context << ": the frames hold every kept tick";
    }
}

TEST(PageRecordingTest, TheChartEndsAtTheLastTickWhateverItsStride) {
    // 1,000 points at most: every tick, every 2nd, every 3rd; the last tick
    // always.
    for (const std::int64_t ticks : {999, 1000, 1001, 1500, 2999, 3001}) {
        World world(2, 1, 2);
        world.Add(0, 0, 0);
        world.Add(1, 1, 0);
        const PageData page(Page(world, ticks));
        const std::vector<std::int64_t> chart = page.Numbers("\"chartTicks\"");
        ASSERT_GE(chart.size(), 2u) << ticks << " ticks";
        EXPECT_EQ(chart.front(), 1) << ticks << " ticks";
        EXPECT_EQ(chart.back(), ticks) << ticks << " ticks: the chart ends at the last";
        // The extra point is the last tick. At every 3rd tick, 2,999 ticks give 1, 4, ... 2,998,
        // which is 1,000 points, and tick 2,999 comes on top.
        EXPECT_LE(chart.size(), static_cast<std::size_t>(viewer::kChartPoints) + 1)
            << ticks << " ticks";
        for (std::size_t i = 1; i < chart.size(); ++i) {
            // Strictly rising ticks also show that the last one is not added twice when the stride
            // lands on it, as 1, 3, ... 1,001 does.
            ASSERT_GT(chart[i], chart[i - 1]) << ticks << " ticks, point " << i;
        }
    }
}

TEST(PageRecordingTest, ABatchsPageHoldsTheRunsThatFitItsBudget) {
    // Each run held gets its first and last tick within its share of the
    // budget: 15 runs of 40,000 organisms give 12 (2 x 40,000 x 12 = 960,000).
    struct Case {
        std::int64_t organisms, runs, held;
    };
    // The rows sit on the edges. 100 runs of 5,000 use 2 x 5,000 x 100 = 1,000,000, the whole
    // budget, while 5,001 organisms would need 1,000,200 and so lose a run. 1,000 runs of 100
    // would fit the budget but meet the limit of kPageRuns.
    for (const Case row :
         {Case{40000, 15, 12}, Case{40000, 3, 3}, Case{500000, 4, 1}, Case{900000, 2, 1},
          Case{100, 1000, viewer::kPageRuns}, Case{5000, 100, 100}, Case{5001, 100, 99}}) {
        const std::int64_t held = PageRuns(row.organisms, row.runs);
        EXPECT_EQ(held, row.held) << row.runs << " runs of " << row.organisms;
        // One run is held even if it alone exceeds the budget, as 2 x 900,000 does, so the bound
        // applies only from two runs on.
        if (held > 1) {
            EXPECT_LE(2 * row.organisms * held, viewer::kFrameBudget)
                << row.runs << " runs of " << row.organisms << ": over the budget";
        }
    }
}

TEST(PageRecordingTest, FramesHoldEachOrganismsPlaceAndKindsCountTheirOwn) {
    // 300 cells wide: places beyond 255 need their high bytes.
    World world(300, 260, 3);
    const std::vector<std::pair<std::int32_t, std::int32_t>> places = {
        {299, 3}, {0, 259}, {256, 1}, {257, 258}, {5, 255}};
    const int kinds[] = {0, 1, 0, 2, 0};
    for (std::size_t i = 0; i < places.size(); ++i) {
        world.Add(kinds[i], places[i].first, places[i].second);
    }
    const PageData page(Page(world, 40, {"a", "b", "c"}));
    EXPECT_EQ(page.Each("organisms"), (std::vector<std::int64_t>{5, 3, 1, 1}))
        << "the run's organisms, then each kind's";
    const std::vector<std::uint8_t> frames = page.Frames();
    const std::size_t n = places.size();
    std::int64_t bytes = 0;
    const std::map<std::string, std::int64_t> starts = page.ColumnStarts(bytes);
    // Both columns must be there before word looks them up with at().
    ASSERT_EQ(starts.count("x") + starts.count("y"), 2u);
    ASSERT_GE(frames.size(), n * static_cast<std::size_t>(1 + bytes));
    // The last frame is found by counting back from the end, so the number of frames kept does not
    // matter here.
    const std::size_t last = frames.size() - static_cast<std::size_t>(bytes) * n;  // the last frame
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(frames[i], kinds[i]) << "organism " << i << "'s kind";
        // A column holds each organism's value in turn, little-endian.
        const auto word = [&](const char* column) {
            // The column's start is multiplied by n because a frame holds one column for all
            // organisms before the next. The 2 * i fits only columns of two bytes. A place of 299
            // lies there as 43 and 1: 43 + 256.
            const std::size_t at = last + static_cast<std::size_t>(starts.at(column)) * n + 2 * i;
            return frames[at] | frames[at + 1] << 8;
        };
        EXPECT_EQ(word("x"), places[i].first) << "organism " << i << "'s x";
        EXPECT_EQ(word("y"), places[i].second) << "organism " << i << "'s y";
    }
}

TEST(PageRecordingTest, FramesKeepEveryValueOfTheirColumnsFromTickToTick) {
    // Memory cells, PutB and marks at their extremes and jumping between
    // them, so that every width of difference is coded, both signs, and
    // the wrap around a column's bytes.
    World world(300, 2, 2);
    // There are eleven values, and the index expressions below take % 11; change both together.
    const std::int32_t extremes[] = {0,  1,     -1,         INT32_MIN, INT32_MAX, 255,
                                     -2, 65536, -65536 - 7, 1 << 24,   -(1 << 24)};
    constexpr std::size_t kOrganisms = 5;
    for (std::size_t i = 0; i < kOrganisms; ++i) {
        world.Add(static_cast<int>(i % 2), static_cast<std::int32_t>(60 * i), 0);
    }
    constexpr std::int64_t kTicks = 6;
    PageRecording replay(world, kTicks);
    std::vector<KindTick> rows(2);
    // The same ticks as a reader that takes each on its own gets them.
    std::vector<std::uint8_t> each;
    // The kinds go in first, by hand, so that the bytes AppendFrame adds after them line up with
    // what Frames returns.
    for (std::size_t i = 0; i < kOrganisms; ++i) {
        each.push_back(static_cast<std::uint8_t>(world.At(i).kind));
    }
    std::vector<std::vector<std::int32_t>> memory(kTicks), sizes(kTicks), marks(kTicks);
    for (std::int64_t tick = 1; tick <= kTicks; ++tick) {
        for (std::size_t i = 0; i < kOrganisms; ++i) {
            OrganismState& o = world.At(i);
            const std::size_t t = static_cast<std::size_t>(tick);
            for (int cell = 0; cell < kMemoryCells; ++cell) {
                // The ticks step through the list by 7, the size by 1 and the mark by 5. None is a
                // multiple of 11, so every one of these values changes at every tick. Organism 2's
                // size goes from INT32_MIN at tick 1 to INT32_MAX at tick 2, a step of -1 modulo
                // 2^32.
                o.memory[static_cast<std::size_t>(cell)] =
                    extremes[(t * 7 + i * 3 + static_cast<std::size_t>(cell)) % 11];
            }
            o.size = extremes[(t + i) % 11];
            o.mark = extremes[(t * 5 + i) % 11];
            // The organisms stay 60 cells apart while all move by 37, and places wrap at the
            // width: organism 2 stands at 342 % 300 = 42 at tick 6.
            o.x = static_cast<std::int32_t>((i * 60 + t * 37) % 300);
            memory[t - 1].push_back(o.memory[3]);
            sizes[t - 1].push_back(o.size);
            marks[t - 1].push_back(o.mark);
        }
        // Both recorders must take the tick before the next round overwrites the world in place.
        replay.AddTick(tick, world, rows);
        viewer::AppendFrame(each, world, tick, nullptr);
    }
    std::ostringstream out;
    replay.Write(out, world, "extremes", {"a", "b"}, PageCommand{"torvasin-arena", "/", "posix"});
    const PageData page(out.str());
    const std::vector<std::uint8_t> frames = page.Frames();
    std::int64_t bytes = 0;
    const std::map<std::string, std::int64_t> starts = page.ColumnStarts(bytes);
    const std::size_t frame = static_cast<std::size_t>(bytes) * kOrganisms;
    ASSERT_EQ(frames.size(), kOrganisms + kTicks * frame);
    // The whole is compared first; the loop below then compares single columns with the numbers
    // set above, so that a mistake shared by both recorders would still show.
    EXPECT_EQ(frames, each) << "the coded stream decodes to the ticks taken one by one";
    for (std::size_t t = 0; t < kTicks; ++t) {
        for (std::size_t i = 0; i < kOrganisms; ++i) {
            const auto value = [&](const char* column, int size) {
                const std::size_t at = kOrganisms + t * frame +
                                       static_cast<std::size_t>(starts.at(column)) * kOrganisms +
                                       i * static_cast<std::size_t>(size);
                std::uint32_t v = 0;
                // Reads from the highest byte down, since the value is stored with its lowest byte
                // first.
                for (int b = size - 1; b >= 0; --b)
                    v = v << 8 | frames[at + static_cast<std::size_t>(b)];
                return v;
            };
            const std::string where =
                "tick " + std::to_string(t + 1) + ", organism " + std::to_string(i);
            EXPECT_EQ(static_cast<std::int32_t>(value("memory3", 4)), memory[t][i]) << where;
            EXPECT_EQ(static_cast<std::int32_t>(value("putB", 4)), sizes[t][i]) << where;
            EXPECT_EQ(static_cast<std::int32_t>(value("mark", 4)), marks[t][i]) << where;
            // The index t counts from 0 and the ticks from 1, hence t + 1 in the formula that
            // placed the organism.
            EXPECT_EQ(value("x", 2), (i * 60 + (t + 1) * 37) % 300) << where;
        }
    }
}

TEST(PageRecordingTest, ALibraryPathCannotEndThePagesScript) {
    World world(4, 4, 2);
    world.Add(0, 0, 0);
    world.Add(1, 3, 3);
    // Counts in lower case, because HTML ends a script at </script in any mix of cases.
    const auto scriptEnds = [](const std::string& page) {
        std::size_t count = 0;
        std::string lower = page;
        // The cast to unsigned char is needed: std::tolower is undefined for the negative values
        // that bytes above 127 can have as char.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = lower.find("</script"); at != std::string::npos;
             at = lower.find("</script", at + 1)) {
            ++count;
        }
        return count;
    };
    // The page has script ends of its own, so the measure is the count with ordinary names, not
    // zero.
    const std::size_t plain = scriptEnds(Page(world, 5, {"a.so", "b.so"}));
    // The third name holds no </script, so the count cannot catch it. In HTML, <!-- followed by
    // <script> inside a script makes the next </script> not end it, which is why the raw name must
    // not appear either.
    for (const char* hostile :
         {"x</script><script>alert(1)</script>.so", "x</SCRIPT>.so", "x<!--<script>.so"}) {
        const std::string page = Page(world, 5, {hostile, "b.so"});
        EXPECT_EQ(scriptEnds(page), plain) << hostile;
        EXPECT_EQ(page.find(hostile), std::string::npos) << hostile;
    }
}

// The spread's standard deviation: the population's, to two decimals
// rounded half up, exactly, however many values (a double's rounding
// could tip a value just under a half).
TEST(StatsRowsTest, StandardDeviationIsExactToTheHundredth) {
    struct Case {
        std::vector<int> values;
        const char* expected;
    };
    // For 1, 2, 3, 4 the sum is 10 and the squares add up to 30, so the variance is 30 / 4 - 2.5 x
    // 2.5 = 1.25 and its root 1.118 rounds to 1.12. Dividing by one less than the count would give
    // 1.29.
    const std::vector<Case> table = {
        {{5}, "0.00"},
        {{100, 100, 100}, "0.00"},
        {{0, 255}, "127.50"},
        {{1, 2, 3, 4}, "1.12"},
        {{0, 0, 1}, "0.47"},
        // 100 sd = 7707.49995...: just under the half.
        {{0, 0, 0, 34, 170, 170}, "77.07"},
    };
    for (const Case& row : table) {
        std::int64_t sum = 0;
        std::int64_t squares = 0;
        for (const int v : row.values) {
            sum += v;
            // One factor is widened first, so that the product is formed in 64 bits.
            squares += std::int64_t{v} * v;
        }
        EXPECT_EQ(StandardDeviation(sum, squares, static_cast<std::int64_t>(row.values.size())),
                  row.expected)
            << row.values.size() << " values";
    }
    EXPECT_EQ(StandardDeviation(0, 0, 0), std::nullopt) << "nobody alive";
    // A million organisms, half at 0 and half at 255: no overflow.
    EXPECT_EQ(StandardDeviation(500000LL * 255, 500000LL * 255 * 255, 1000000), "127.50");
}

// A death's row: the tick, the organism and its kind, where it fell, the
// cause and the attacker, numbered from 1 as --trace numbers them.
TEST(EventsTest, ADeathIsARowWithItsAttacker) {
    World world(4, 3, 2);
    world.Add(0, 1, 1);
    OrganismState& victim = world.Add(1, 2, 1);
    std::vector<Death> deaths;
    // The world writes to the caller's list from here on, so deaths must outlive the attacks
    // below.
    world.LogDeaths(&deaths);
    // With 1 health left a single attack is enough to kill.
    victim.health = 1;
    world.Attack(world.At(0));
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_FALSE(victim.alive);
    std::ostringstream csv;
    WriteEventsHeader(csv, RowFormat::kCsv);
    WriteDeathRows(csv, RowFormat::kCsv, 2, 9, 17, world, deaths);
    // The world counts organisms from 0 and the rows from 1: the victim at index 1 is written as 2
    // and the attacker at index 0 as 1.
    EXPECT_EQ(csv.str(),
              "run,seed,tick,event,organism,kind,x,y,cause,attacker,attacker_kind\n"
              "2,9,17,death,2,Cobalt,2,1,attack,1,Amber\n");
    std::ostringstream json;
    WriteDeathRows(json, RowFormat::kJsonLines, 2, 9, 17, world, deaths);
    EXPECT_EQ(json.str(),
              "{\"run\":2,\"seed\":9,\"tick\":17,\"event\":\"death\",\"organism\":2,\"kind\":"
              "\"Cobalt\",\"x\":2,\"y\":1,\"cause\":\"attack\",\"attacker\":1,\"attacker_kind\":"
              "\"Amber\"}\n");
    // An attack that does not kill logs nothing.
    world.Add(1, 0, 1).health = 200;
    world.Attack(world.At(0));
    // The list was not emptied after the first death, so a size still at 1 means that nothing was
    // added.
    EXPECT_EQ(deaths.size(), 1u);
}

// The organisms' rows: today's columns, then the mark and PutA to PutC, and
// with the memory the sixteen cells.
TEST(OrganismRowsTest, MarkPutsAndMemoryFollowTodaysColumns) {
    World world(3, 3, 2);
    OrganismState& organism = world.Add(0, 1, 2);
    // The four values differ from each other and from the defaults, so that swapped columns would
    // show: glow is written as put_a, size as put_b and shield as put_c.
    organism.mark = -7;
    organism.glow = 12;
    organism.size = -300;
    organism.shield = 200;
    organism.memory[0] = 5;
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
    // have a wider type.
    organism.memory[15] = -2147483647 - 1;
    std::ostringstream plain;
    // The flag for memory is given twice, to the writer for its columns and to WriteOrganismRows
    // for the values, and the two must agree.
    RowWriter plainRows = OrganismRowWriter(RowFormat::kCsv, false);
    plainRows.WriteHeader(plain);
    WriteOrganismRows(plain, plainRows, 1, 3, 4, world, false);
    EXPECT_EQ(plain.str(),
              "run,seed,tick,organism,kind,x,y,health,energy,charge,level,mark,put_a,put_b,put_c\n"
              "1,3,4,1,Amber,1,2,100,100,0,0,-7,12,-300,200\n");
    std::ostringstream memory;
    RowWriter memoryRows = OrganismRowWriter(RowFormat::kCsv, true);
    memoryRows.WriteHeader(memory);
    WriteOrganismRows(memory, memoryRows, 1, 3, 4, world, true);
    EXPECT_EQ(memory.str(),
              "run,seed,tick,organism,kind,x,y,health,energy,charge,level,mark,put_a,put_b,put_c,"
              "memory_0,memory_1,memory_2,memory_3,memory_4,memory_5,memory_6,memory_7,memory_8,"
              "memory_9,memory_10,memory_11,memory_12,memory_13,memory_14,memory_15\n"
              "1,3,4,1,Amber,1,2,100,100,0,0,-7,12,-300,200,5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
              "-2147483648\n");
}

}  // namespace
}  // namespace torvasin::arena
