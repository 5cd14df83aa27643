// The program as a user meets it: every bad input gets one line and exit
// status 2, help, the progress line, and the output files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Arena.h"
#include "FixturePaths.h"

namespace torvasin::arena {
namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result RunMain(std::vector<std::string> arguments, bool terminal = false) {
    arguments.insert(arguments.begin(), "torvasin-arena");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status = Main(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
    return {status, out.str(), err.str()};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BadInput {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;  // the whole line after "torvasin-arena: ", or a part of it
    bool whole = true;
    friend void PrintTo(const BadInput& row, std::ostream* out) { *out << row.label; }
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    static void SetUpTestSuite() { std::ofstream("arena-not-a-library.txt") << "not a library\n"; }
};

TEST_P(BadInputTest, OneLineAndExitStatus2) {
    const BadInput& row = GetParam();
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("--no-svg");
    const Result result = RunMain(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "") << "no summary after bad input";
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    const std::string prefix = "torvasin-arena: ";
    ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    const std::string message =
        result.err.substr(prefix.size(), result.err.size() - prefix.size() - 1);
    if (row.whole) {
        EXPECT_EQ(message, row.message);
    } else {
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
    }
}

std::string Lib(const char* path) { return path; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        // The library.
        BadInput{"MissingLibrary",
                 {"--plugin", "no-such-plugin.lib"},
                 "plug-in 'no-such-plugin.lib' does not exist"},
        BadInput{"Folder", {"--plugin", "."}, "plug-in '.' is a folder, not a library"},
        BadInput{"NotALibrary",
                 {"--plugin", "arena-not-a-library.txt"},
                 "plug-in 'arena-not-a-library.txt' cannot be loaded: ",
                 false},
        BadInput{"NoExports",
                 {"--plugin", Lib(kFixtureEmpty)},
                 "plug-in '" + Lib(kFixtureEmpty) + "' does not export OrgRun"},
        BadInput{"NoVersionExport",
                 {"--plugin", Lib(kFixtureRunOnly)},
                 "plug-in '" + Lib(kFixtureRunOnly) + "' does not export OrgRequiredVersion"},
        BadInput{"OtherVersion",
                 {"--plugin", Lib(kFixtureVersion5)},
                 "plug-in '" + Lib(kFixtureVersion5) +
                     "' requires interface version 0x00050000; the arena provides 0x00040000"},
        // Values out of range.
        BadInput{"NoTicks", {"--ticks", "0"}, "--ticks: Value 0 not in range 1 to 1000000"},
        BadInput{"TooManyTicks", {"--ticks", "1000001"}, "--ticks", false},
        BadInput{"NarrowGrid", {"--width", "0"}, "--width: Value 0 not in range 1 to 10000"},
        BadInput{
            "TallGrid", {"--height", "10001"}, "--height: Value 10001 not in range 1 to 10000"},
        BadInput{"OneKind", {"--kinds", "1"}, "--kinds: Value 1 not in range 2 to 4"},
        BadInput{"FiveKinds", {"--kinds", "5"}, "--kinds: Value 5 not in range 2 to 4"},
        BadInput{"NoOrganisms", {"--organisms", "0"}, "--organisms", false},
        BadInput{"NotANumber", {"--ticks", "many"}, "--ticks", false},
        BadInput{"NegativeSeed",
                 {"--seed", "-1"},
                 "--seed: expected a number from 0 to 18446744073709551615, got '-1'"},
        BadInput{"SeedTooLarge",
                 {"--seed", "18446744073709551616"},
                 "--seed: expected a number from 0 to 18446744073709551615, got "
                 "'18446744073709551616'"},
        BadInput{"Crowded",
                 {"--width", "3", "--height", "3", "--organisms", "5"},
                 "10 organisms do not fit on a 3x3 grid"},
        BadInput{"UnknownOption", {"--speed", "3"}, "--speed", false},
        // The turn to trace and the call to fail.
        BadInput{"TraceWithoutOrganism",
                 {"--trace", "3"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '3'"},
        BadInput{"TraceTickZero",
                 {"--trace", "0:1"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '0:1'"},
        BadInput{"TraceNotNumbers",
                 {"--trace", "a:b"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got 'a:b'"},
        BadInput{"TraceThreeParts",
                 {"--trace", "1:2:3"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '1:2:3'"},
        BadInput{"TraceBeyondTheTicks",
                 {"--ticks", "5", "--trace", "6:1"},
                 "--trace: tick 6 in '6:1' is beyond the last tick, 5"},
        BadInput{"TraceBeyondTheOrganisms",
                 {"--organisms", "3", "--trace", "1:7"},
                 "--trace: organism 7 in '1:7' is beyond the last organism, 6"},
        BadInput{"FailWithoutCall",
                 {"--fail-call", "1:1"},
                 "--fail-call: expected TICK:ORGANISM:CALL, numbers from 1, got '1:1'"},
        BadInput{"FailCallZero",
                 {"--fail-call", "1:1:0"},
                 "--fail-call: expected TICK:ORGANISM:CALL, numbers from 1, got '1:1:0'"},
        BadInput{"FailCallTooLarge",
                 {"--fail-call", "1:1:4294967296"},
                 "--fail-call: call 4294967296 is too large"},
        // Output files.
        BadInput{"SummaryIntoAMissingFolder",
                 {"--summary", "no-such-folder/summary.txt"},
                 "cannot write 'no-such-folder/summary.txt'"}),
    [](const auto& row) { return std::string(row.param.label); });

using MainTest = ::testing::Test;

TEST_F(MainTest, PictureIntoAMissingFolder) {
    const Result result = RunMain({"--svg", "no-such-folder/arena.svg"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "torvasin-arena: cannot write 'no-such-folder/arena.svg'\n");
}

TEST_F(MainTest, HelpListsTheOptions) {
    const Result result = RunMain({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* option :
         {"--width", "--height", "--kinds", "--organisms", "--ticks", "--seed", "--plugin", "--svg",
          "--no-svg", "--summary", "--trace TICK:ORGANISM", "--fail-call TICK:ORGANISM:CALL"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

TEST_F(MainTest, SummaryOnStandardOutputAndInTheFileAndAPicture) {
    const Result result = RunMain({"--width", "20", "--height", "10", "--kinds", "3", "--organisms",
                                   "4", "--ticks", "7", "--seed", "42", "--summary",
                                   "arena-main-summary.txt", "--svg", "arena-main.svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line when the error stream is no terminal";
    EXPECT_EQ(result.out, ReadFile("arena-main-summary.txt"));
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "torvasin-arena: 20x10 grid, 3 kinds x 4 organisms, 7 ticks, seed 42");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 4), "kind");
    for (const char* kind : {"Amber ", "Cobalt ", "Jade ", "all "}) {
        std::getline(lines, line);
        EXPECT_EQ(line.rfind(kind, 0), 0u) << line;
        EXPECT_NE(line.find(std::string(kind) == "all " ? "/12 " : "/4 "), std::string::npos)
            << line;
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "failed turns: 0");
    const std::string svg = ReadFile("arena-main.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>torvasin-arena: 20x10 grid, 3 kinds x 4 organisms, 7 ticks, seed "
                       "42</title>"),
              std::string::npos);
}

TEST_F(MainTest, ProgressLineOnATerminal) {
    const Result result = RunMain(
        {"--width", "8", "--height", "8", "--organisms", "2", "--ticks", "4", "--no-svg"}, true);
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* shown :
         {"\rtorvasin-arena: tick 1 of 4 (25%)", "\rtorvasin-arena: tick 4 of 4 (100%)"}) {
        EXPECT_NE(result.err.find(shown), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.substr(result.err.size() - 4), "\r\033[K") << "the line is cleared";
    EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST_F(MainTest, TraceAndInjectedFailureGoToTheirStreams) {
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--trace", "2:4", "--fail-call", "2:4:3", "--no-svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("trace: tick 2, organism 4 (", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\n     1  AddRef() -> 2\n     2  GetMark() -> 212\n     3  "
                              "SetMemory(0, 1) -> the arena raises a failure\n     4  Release() "
                              "-> 1\ntrace: end of turn after 4 calls, failed\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("failed turns: 1\n"), std::string::npos);
    const std::string start = "torvasin-arena: tick 2, organism 4 (";
    const std::string end =
        "): turn failed: the arena raised a failure in SetMemory, call 3; the run goes on\n";
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    ASSERT_GT(result.err.size(), end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
}

}  // namespace
}  // namespace torvasin::arena
