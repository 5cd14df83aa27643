// The sweep's library on its own: the designs' points (a Latin hypercube's
// strata over a table of sizes and seeds, a factorial's order, a table's
// CSV), and a whole sweep into memory against the command's files.
#include "sweep/Design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "program/Options.h"
#include "sweep/Sweep.h"

namespace torvasin::arena::sweep {
namespace {

// The second argument is the name that error messages start with, which BadInputNamesTheExperiment
// relies on when it expects "test.json: ...".
Experiment Parse(const std::string& json) { return ParseExperiment(json, "test.json", ""); }

// One row of the Latin hypercube test: how many points to draw, the range and step each varied
// factor takes, and the sampling seed.
struct HypercubeCase {
    std::int64_t points;
    std::int64_t min;
    std::int64_t max;
    std::int64_t step;
    std::uint64_t seed;
};

// Each factor's values, in order, cut into N strata: with at least N values
// one point in each stratum; with fewer, each value in N / K points, give or
// take one; every value whole, in the range and on its steps.
TEST(SweepDesign, LatinHypercubeHasOnePointInEachStratum) {
    // The rows reach both branches below: 33 points over 31 values, 10 over 3 and 25 over 9 have
    // fewer values than points, while 20, 64 and 5 points over as many values sit on the boundary
    // between the branches.
    const HypercubeCase cases[] = {
        {1, 40, 140, 1, 1},    {2, 40, 140, 1, 3},  {10, 40, 140, 1, 1},   {20, 1, 20, 1, 9},
        {7, 1, 1000, 1, 2},    {33, 10, 100, 3, 4}, {100, 1, 10000, 1, 5}, {10, 2, 4, 1, 6},
        {25, 100, 180, 10, 7}, {64, 1, 64, 1, 8},   {5, 0, 4, 1, 11},
    };
    for (const HypercubeCase& c : cases) {
        const std::string range = "{\"min\": " + std::to_string(c.min) +
                                  ", \"max\": " + std::to_string(c.max) +
                                  ", \"step\": " + std::to_string(c.step) + "}";
        // Width and organisms share one range so that the same checks serve both, as values[0] and
        // values[1]; ticks is a single number and lands in values[2].
        Experiment experiment = Parse(
            "{\"design\": {\"kind\": \"latin-hypercube\", \"points\": " + std::to_string(c.points) +
            ", \"sampling-seed\": " + std::to_string(c.seed) + "}, \"factors\": {\"width\": " +
            range + ", \"organisms\": " + range + ", \"ticks\": 5}}");
        const std::vector<Point> points = DesignPoints(experiment);
        const std::string where = "points " + std::to_string(c.points) + ", " + range;
        ASSERT_EQ(points.size(), static_cast<std::size_t>(c.points)) << where;
        // How many values the range holds, both ends included: 10 to 100 in steps of 3 gives 90 /
        // 3 + 1 = 31.
        const std::int64_t count = (c.max - c.min) / c.step + 1;
        for (std::size_t f = 0; f < 2; ++f) {
            std::vector<std::int64_t> strata;
            std::map<std::int64_t, std::int64_t> uses;
            for (const Point& point : points) {
                const std::int64_t value = std::stoll(point.values[f]);
                // std::stoll stops at the first character that is not a digit, so "7.5" would read
                // as 7; turning the number back into text and comparing catches that, and leading
                // zeros too.
                ASSERT_EQ(point.values[f], std::to_string(value)) << where;
                ASSERT_GE(value, c.min) << where;
                ASSERT_LE(value, c.max) << where;
                ASSERT_EQ((value - c.min) % c.step, 0) << where;
                const std::int64_t index = (value - c.min) / c.step;
                strata.push_back(StratumOf(index, count, c.points));
                ++uses[index];
            }
            if (count >= c.points) {
                std::sort(strata.begin(), strata.end());
                // Once sorted, the N strata must read 0, 1, ..., N - 1, so a stratum hit twice or
                // left out shows up as a mismatch.
                for (std::int64_t s = 0; s < c.points; ++s) {
                    EXPECT_EQ(strata[static_cast<std::size_t>(s)], s) << where << ", factor " << f;
                }
            } else {
                // A value that no point uses has no entry in the map, so the loop below would miss
                // it; the size check makes sure that each value occurs.
                ASSERT_EQ(static_cast<std::int64_t>(uses.size()), count) << where;
                for (const auto& [index, used] : uses) {
                    // The bounds are points / count rounded down and up: 10 points over 3 values
                    // means 3 or 4 uses each, 33 over 31 means 1 or 2.
                    EXPECT_GE(used, c.points / count) << where;
                    EXPECT_LE(used, (c.points + count - 1) / count) << where;
                }
            }
        }
        // The constant factor stays what it is.
        for (const Point& point : points) EXPECT_EQ(point.values[2], "5") << where;
    }
}

// The strata are matched across factors at random: two factors of the same
// range do not pair stratum i with stratum i, and another seed gives
// another design.
TEST(SweepDesign, LatinHypercubeFollowsItsSamplingSeed) {
    // Parses the experiment afresh on each call, so equal results for equal seeds can't come from
    // a shared Experiment object.
    const auto design = [](int seed) {
        Experiment experiment = Parse(
            "{\"design\": {\"kind\": \"latin-hypercube\", \"points\": 50, \"sampling-seed\": " +
            std::to_string(seed) +
            "}, \"factors\": {\"width\": {\"min\": 1, \"max\": 500}, \"height\": {\"min\": 1, "
            "\"max\": 500}}}");
        std::vector<std::vector<std::string>> values;
        for (const Point& point : DesignPoints(experiment)) values.push_back(point.values);
        return values;
    };
    EXPECT_EQ(design(3), design(3));
    EXPECT_NE(design(3), design(4));
    std::int64_t diagonal = 0;
    for (const std::vector<std::string>& point : design(3)) {
        // The 500 values fall into 50 strata of ten: value 10 gives 9 * 50 / 500 = 0 and value 11
        // gives 10 * 50 / 500 = 1. The comparison adds 1 for each point whose two factors share a
        // stratum.
        diagonal += (std::stoll(point[0]) - 1) * 50 / 500 == (std::stoll(point[1]) - 1) * 50 / 500;
    }
    // Pairing the strata in order would give 50 matches, while a random matching gives one on
    // average, so the limit of 10 leaves wide room for chance.
    EXPECT_LT(diagonal, 10);
}

// The JSON names ticks before width, yet width comes first in each point and varies slowest: the
// order of the factors does not follow the order of the keys. The design has 3 * 2 * 2 = 12
// points.
TEST(SweepDesign, FactorialVariesTheLastFactorFastest) {
    Experiment experiment = Parse(
        "{\"factors\": {\"ticks\": [5, 6], \"width\": {\"min\": 10, \"max\": 30, \"step\": "
        "10}, \"kinds\": {\"Cobalt\": [\"a.so\", \"b.so\"]}}}");
    std::vector<std::string> got;
    for (const Point& point : DesignPoints(experiment)) {
        std::string text;
        for (const std::string& value : point.values) text += value + " ";
        got.push_back(text);
    }
    const std::vector<std::string> expected = {
        "10 5 a.so ", "10 5 b.so ", "10 6 a.so ", "10 6 b.so ", "20 5 a.so ", "20 5 b.so ",
        "20 6 a.so ", "20 6 b.so ", "30 5 a.so ", "30 5 b.so ", "30 6 a.so ", "30 6 b.so ",
    };
    EXPECT_EQ(got, expected);
}

TEST(SweepDesign, CsvFieldsMayBeQuotedAndTheFileMarked) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "torvasin-sweep-design-test.csv";
    {
        // Binary mode keeps the \r\n and \n endings as written on every platform, and the
        // enclosing block closes the file before ReadCsv opens it.
        std::ofstream out(path, std::ios::binary);
        // The byte order mark is a literal of its own because a hex escape takes in every hex
        // digit after it, and the "a" of the header is one. The rest covers a quoted comma,
        // doubled quotes, an empty last field, a blank line that yields no row, and a line break
        // inside quotes.
        out << "\xEF\xBB\xBF"
            << "a,b,c\r\n\"x,1\",\"say \"\"hi\"\"\",\n\n3,\"two\nlines\",z\n";
    }
    const std::vector<std::vector<std::string>> rows = ReadCsv(path.string());
    std::filesystem::remove(path);
    const std::vector<std::vector<std::string>> expected = {
        {"a", "b", "c"}, {"x,1", "say \"hi\"", ""}, {"3", "two\nlines", "z"}};
    EXPECT_EQ(rows, expected);
}

#if defined(TORVASIN_ARENA)
// The library's sweep into memory gives the command's files, byte for byte.
TEST(SweepLibrary, InMemoryTablesAreTheCommandsFiles) {
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / "torvasin-sweep-library-test";
    // A failed ASSERT returns before the cleanup at the end, so an earlier run may have left its
    // folder behind.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    const std::string json =
        "{\"design\": {\"replicates\": 2, \"seed\": 9}, \"factors\": {\"width\": [40, 60], "
        "\"height\": 40, \"organisms\": 10, \"ticks\": 20}, \"outputs\": {\"stats\": "
        "\"stats.csv\"}}";
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before the command reads it.
    std::ofstream((work / "e.json").string()) << json;
    // The command runs inside the work folder, so the relative names, including the stats.csv
    // named in the experiment itself, resolve there.
    const std::string command = "cd '" + work.string() + "' && '" + TORVASIN_ARENA +
                                "' sweep e.json --table t.csv --manifest m.json >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto read = [&](const char* name) {
        std::ifstream in((work / name).string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const SweepTables tables =
        SweepToMemory(ParseExperiment(json, "e.json", work.string()), TORVASIN_ARENA, 2, {"test"});
    // Checked before the tables, so that a sweep that did not finish reports its own message.
    ASSERT_EQ(tables.outcome.end, PlayOutcome::End::kDone) << tables.outcome.message;
    ASSERT_EQ(tables.tables.size(), 2u);
    // Each table carries the name of a command option, even the stats table, which is asked for in
    // the experiment's outputs and not on the command line.
    EXPECT_EQ(tables.tables[0].first, "--table");
    EXPECT_EQ(tables.tables[0].second, read("t.csv"));
    EXPECT_EQ(tables.tables[1].first, "--stats");
    EXPECT_EQ(tables.tables[1].second, read("stats.csv"));
    EXPECT_EQ(tables.manifest["runs"].size(), 4u);
    // Two widths with two replicates make four runs. The last has seed 10, that is 9 + 1 for the
    // second replicate; a seed counted up over the runs would be 12 here.
    EXPECT_EQ(tables.manifest["runs"][3]["seed"], 10);
    std::filesystem::remove_all(work);
}
#endif

TEST(SweepLibrary, BadInputNamesTheExperiment) {
    // EXPECT_THROW checks only the exception's type, so the inner catch compares the message
    // first.
    EXPECT_THROW(
        {
            try {
                Parse("{\"factors\": {\"depth\": 3}}");
            } catch (const BadInput& error) {
                EXPECT_STREQ(error.what(),
                             "test.json: factors: 'depth' is not a key here (width, height, "
                             "kinds, organisms, ticks)");
                // Without the rethrow the exception would end here, and EXPECT_THROW would fail
                // for want of one.
                throw;
            }
        },
        BadInput);
}

}  // namespace
}  // namespace torvasin::arena::sweep
