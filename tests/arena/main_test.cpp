// The program as a user meets it: every bad input gets one line and exit
// status 2 and leaves the files beside the run as they were; help, the
// version, the progress line, and the output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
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

Result RunMain(std::vector<std::string> arguments, bool terminal = false,
               const std::atomic<bool>* interrupted = nullptr) {
    arguments.insert(arguments.begin(), "torvasin-arena");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        Main(static_cast<int>(argv.size()), argv.data(), {out, err, terminal, interrupted});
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

// The outputs of an earlier run, which no bad input may touch: each case
// names them with its options unless it names that option itself.
// In the table, KEPT stands for their names without the extension; each
// case has files of its own, since the cases may run at the same time.
constexpr const char* kKeptPicture = "KEPT.svg";
constexpr const char* kKeptSummary = "KEPT.txt";
constexpr const char* kKeptStats = "KEPT.csv";
constexpr const char* kKeptPage = "KEPT.html";
struct KeptFile {
    const char* option;
    const char* name;
    const char* text;
};
constexpr KeptFile kKeptFiles[] = {
    {"--svg", kKeptPicture, "<svg>an earlier picture</svg>\n"},
    {"--summary", kKeptSummary, "an earlier summary\n"},
    {"--stats", kKeptStats, "tick,kind\n1,Amber\n"},
    {"--html", kKeptPage, "<p>an earlier replay</p>\n"},
};

// The files in the working folder whose names start with the prefix.
std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    static void SetUpTestSuite() { std::ofstream("arena-not-a-library.txt") << "not a library\n"; }
    void SetUp() override {
        for (const KeptFile& file : kKeptFiles) {
            std::ofstream(Kept(file.name), std::ios::binary) << file.text;
        }
    }
    // The text with KEPT replaced by this case's name for the files.
    static std::string Kept(std::string text) {
        const std::string name = std::string("arena-kept-") + GetParam().label;
        for (std::size_t at = text.find("KEPT"); at != std::string::npos;
             at = text.find("KEPT", at + name.size())) {
            text.replace(at, 4, name);
        }
        return text;
    }
};

TEST_P(BadInputTest, OneLineExitStatus2AndTheFilesLeftAsTheyWere) {
    const BadInput& row = GetParam();
    std::vector<std::string> arguments;
    for (const std::string& argument : row.arguments) arguments.push_back(Kept(argument));
    const auto given = [&arguments](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    for (const KeptFile& file : kKeptFiles) {
        if (!given(file.option) && !(file.name == kKeptPicture && given("--no-svg"))) {
            arguments.insert(arguments.end(), {file.option, Kept(file.name)});
        }
    }
    const std::string hidden = Kept(".KEPT");
    const std::vector<std::string> before = FilesStartingWith(hidden);
    const Result result = RunMain(arguments);
    for (const KeptFile& file : kKeptFiles) EXPECT_EQ(ReadFile(Kept(file.name)), file.text);
    EXPECT_EQ(FilesStartingWith(hidden), before) << "no temporary file left";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "") << "no summary after bad input";
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    const std::string prefix = "torvasin-arena: ";
    ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    const std::string message =
        result.err.substr(prefix.size(), result.err.size() - prefix.size() - 1);
    if (row.whole) {
        EXPECT_EQ(message, Kept(row.message));
    } else {
        EXPECT_NE(message.find(Kept(row.message)), std::string::npos) << message;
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
        BadInput{"EmptyLibraryName", {"--plugin", ""}, "--plugin: the value is empty"},
        // One grammar for every number: decimal digits, nothing else.
        BadInput{
            "NoTicks", {"--ticks", "0"}, "--ticks: '0' is not a whole number from 1 to 1000000"},
        BadInput{"TooManyTicks",
                 {"--ticks", "1000001"},
                 "--ticks: '1000001' is not a whole number from 1 to 1000000"},
        BadInput{
            "NarrowGrid", {"--width", "0"}, "--width: '0' is not a whole number from 1 to 10000"},
        BadInput{"TallGrid",
                 {"--height", "10001"},
                 "--height: '10001' is not a whole number from 1 to 10000"},
        BadInput{"TrailingLetter",
                 {"--width", "08x"},
                 "--width: '08x' is not a whole number from 1 to 10000"},
        BadInput{"Hexadecimal",
                 {"--organisms", "0x10"},
                 "--organisms: '0x10' is not a whole number from 1 to 1000000"},
        BadInput{
            "PlusSign", {"--ticks", "+5"}, "--ticks: '+5' is not a whole number from 1 to 1000000"},
        BadInput{"MinusSign", {"--kinds", "-2"}, "--kinds: '-2' is not a whole number from 2 to 4"},
        BadInput{
            "Space", {"--height", " 5"}, "--height: ' 5' is not a whole number from 1 to 10000"},
        BadInput{"Exponent",
                 {"--ticks", "1e3"},
                 "--ticks: '1e3' is not a whole number from 1 to 1000000"},
        BadInput{
            "EmptyNumber", {"--width", ""}, "--width: '' is not a whole number from 1 to 10000"},
        BadInput{"NotANumber",
                 {"--ticks", "many"},
                 "--ticks: 'many' is not a whole number from 1 to 1000000"},
        BadInput{"OneKind", {"--kinds", "1"}, "--kinds: '1' is not a whole number from 2 to 4"},
        BadInput{"FiveKinds", {"--kinds", "5"}, "--kinds: '5' is not a whole number from 2 to 4"},
        BadInput{"NoOrganisms",
                 {"--organisms", "0"},
                 "--organisms: '0' is not a whole number from 1 to 1000000"},
        BadInput{"NegativeSeed",
                 {"--seed", "-1"},
                 "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
        BadInput{"SeedTooLarge",
                 {"--seed", "18446744073709551616"},
                 "--seed: '18446744073709551616' is not a whole number from 0 to "
                 "18446744073709551615"},
        BadInput{"SeedFarTooLarge",
                 {"--seed", "99999999999999999999999"},
                 "--seed: '99999999999999999999999' is not a whole number from 0 to "
                 "18446744073709551615"},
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
        BadInput{"TraceSigned",
                 {"--trace", "+1:2"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '+1:2'"},
        BadInput{"TraceEmptyPart",
                 {"--trace", "1:"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '1:'"},
        BadInput{"TraceEmpty",
                 {"--trace", ""},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got ''"},
        BadInput{"TraceThreeParts",
                 {"--trace", "1:2:3"},
                 "--trace: expected TICK:ORGANISM, numbers from 1, got '1:2:3'"},
        BadInput{"TraceBeyondTheTicks",
                 {"--ticks", "5", "--trace", "6:1"},
                 "--trace: tick 6 in '6:1' is beyond the last tick, 5"},
        BadInput{"TraceBeyondTheTicksWithLeadingZeros",
                 {"--ticks", "010", "--trace", "011:1"},
                 "--trace: tick 11 in '011:1' is beyond the last tick, 10"},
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
        BadInput{"FailCallEmpty",
                 {"--fail-call", ""},
                 "--fail-call: expected TICK:ORGANISM:CALL, numbers from 1, got ''"},
        // Output files.
        BadInput{"SummaryIntoAMissingFolder",
                 {"--summary", "no-such-folder/summary.txt"},
                 "cannot create 'no-such-folder/summary.txt': No such file or directory"},
        BadInput{"PictureIntoAMissingFolder",
                 {"--svg", "no-such-folder/arena.svg"},
                 "cannot create 'no-such-folder/arena.svg': No such file or directory"},
        BadInput{"PictureIsAFolder", {"--svg", "."}, "cannot write '.': it is a folder"},
        BadInput{"PictureOnStandardOutput",
                 {"--svg", "-"},
                 "--svg: the picture cannot go to standard output ('-'); name a file"},
        BadInput{"EmptyPictureName", {"--svg", ""}, "--svg: the value is empty"},
        BadInput{"EmptySummaryName", {"--summary", ""}, "--summary: the value is empty"},
        BadInput{"SummaryOverThePicture",
                 {"--summary", kKeptPicture},
                 std::string("--svg and --summary name the same file '") + kKeptPicture + "'"},
        BadInput{"SummaryOverThePictureByAnotherPath",
                 {"--summary", std::string("./") + kKeptPicture},
                 std::string("--svg and --summary name the same file './") + kKeptPicture + "'"},
        BadInput{"SummaryOverThePlugIn",
                 {"--plugin", kKeptSummary},
                 std::string("--plugin and --summary name the same file '") + kKeptSummary + "'"},
        BadInput{"PictureOverThePlugIn",
                 {"--plugin", kKeptPicture},
                 std::string("--plugin and --svg name the same file '") + kKeptPicture + "'"},
        BadInput{"StatsIntoAMissingFolder",
                 {"--stats", "no-such-folder/arena.csv"},
                 "cannot create 'no-such-folder/arena.csv': No such file or directory"},
        BadInput{"PageIsAFolder", {"--html", "."}, "cannot write '.': it is a folder"},
        BadInput{"EmptyStatsName", {"--stats", ""}, "--stats: the value is empty"},
        BadInput{"EmptyPageName", {"--html", ""}, "--html: the value is empty"},
        BadInput{"PageOnStandardOutput",
                 {"--html", "-"},
                 "--html: the replay page cannot go to standard output ('-'); name a file"},
        BadInput{"StatsAndSummaryOnStandardOutput",
                 {"--stats", "-", "--summary", "-"},
                 "--stats and --summary cannot both go to standard output ('-')"},
        BadInput{"StatsOverThePicture",
                 {"--stats", kKeptPicture},
                 std::string("--svg and --stats name the same file '") + kKeptPicture + "'"},
        BadInput{"PageOverTheStats",
                 {"--html", kKeptStats},
                 std::string("--stats and --html name the same file '") + kKeptStats + "'"},
        BadInput{"StatsOverThePlugIn",
                 {"--plugin", kKeptStats},
                 std::string("--plugin and --stats name the same file '") + kKeptStats + "'"},
        BadInput{"PageOverThePlugIn",
                 {"--plugin", kKeptPage},
                 std::string("--plugin and --html name the same file '") + kKeptPage + "'"},
        BadInput{"TooManyOrganismsForThePage",
                 {"--width", "1000", "--height", "1000", "--organisms", "250001"},
                 "--html: the replay holds at most 500000 organisms, and this run has 500002"}),
    [](const auto& row) { return std::string(row.param.label); });

using MainTest = ::testing::Test;

TEST_F(MainTest, HelpListsTheOptions) {
    const Result result = RunMain({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* option :
         {"--width", "--height", "--kinds", "--organisms", "--ticks", "--seed", "--plugin", "--svg",
          "--no-svg", "--summary", "--stats", "--html", "--trace TICK:ORGANISM",
          "--fail-call TICK:ORGANISM:CALL", "--quiet", "--version"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

TEST_F(MainTest, VersionIsTheProjectVersion) {
    const Result result = RunMain({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("torvasin-arena ") + TORVASIN_PROJECT_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(MainTest, SummaryOnStandardOutputAndInTheFileAndAPicture) {
    // Longer than the new summary: replaced whole, nothing of it left.
    std::ofstream("arena-main-summary.txt") << std::string(5000, 'x');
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

TEST_F(MainTest, DashIsStandardOutputForTheSummary) {
    std::filesystem::remove("-");
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "2", "--ticks",
                                   "2", "--no-svg", "--summary", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("torvasin-arena: 8x8 grid", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("torvasin-arena: 8x8 grid", 1), std::string::npos) << "printed once";
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// With the statistics on standard output, everything else goes to the error
// stream: standard output is the CSV alone.
TEST_F(MainTest, StatisticsOnStandardOutputSendTraceAndSummaryToTheErrorStream) {
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--trace", "2:4", "--no-svg", "--stats", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("tick,kind,alive,", 0), 0u) << line;
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        EXPECT_TRUE(line.rfind("1,", 0) == 0 || line.rfind("2,", 0) == 0 ||
                    line.rfind("3,", 0) == 0)
            << "only statistics rows: " << line;
    }
    EXPECT_EQ(rows, 3u * 2u);
    EXPECT_EQ(result.err.rfind("trace: tick 2, organism 4 (", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("\ntorvasin-arena: 8x8 grid"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("failed turns: 0\n"), std::string::npos) << result.err;
}

// Standard output and standard error on one terminal, as a user sees them.
TEST_F(MainTest, ProgressLineIsClearedBeforeAnythingElseIsWritten) {
    // 300 ticks: the percentage changes every third tick or so; the trace
    // (tick 100) and the failed turn (tick 200) come while 33% and 66% are
    // shown.
    const std::vector<std::string> arguments = {
        "torvasin-arena", "--width",     "8",       "--height", "8",
        "--organisms",    "3",           "--ticks", "300",      "--trace",
        "100:4",          "--fail-call", "200:4:3", "--no-svg"};
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream terminal;
    ASSERT_EQ(Main(static_cast<int>(argv.size()), argv.data(), {terminal, terminal, true, nullptr}),
              0);
    const std::string screen = terminal.str();
    const std::string line = "\rtorvasin-arena: tick ";
    std::size_t drawn = 0;
    for (std::size_t at = screen.find(line); at != std::string::npos;
         at = screen.find(line, at + 1)) {
        ++drawn;
        const std::size_t end = screen.find("%)", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(screen.substr(end + 2, 1), "\r")
            << "after the progress line, only another one or its clearing:\n"
            << screen.substr(end + 2, 60);
    }
    EXPECT_EQ(drawn, 101u + 2u) << "0% to 100%, and redrawn after the trace and the failed turn";
    EXPECT_NE(screen.find("\r\033[Ktrace: tick 100, organism 4"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[Ktorvasin-arena: tick 200, organism 4"), std::string::npos);
    EXPECT_NE(screen.find("\r\033[Ktorvasin-arena: 8x8 grid"), std::string::npos);
}

TEST_F(MainTest, QuietShowsNeitherProgressNorFailedTurns) {
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--fail-call", "2:4:3", "--no-svg", "--quiet"},
                                  true);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("failed turns: 1\n"), std::string::npos) << result.out;
}

TEST_F(MainTest, InterruptedRunStopsAtTheEndOfTheTickAndWritesNothing) {
    const std::vector<std::string> outputs = {"svg", "txt", "csv", "html"};
    for (const std::string& output : outputs) {
        std::ofstream("arena-interrupted." + output, std::ios::binary) << "old " << output;
    }
    const std::atomic<bool> interrupted{true};
    const Result result =
        RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks", "50", "--svg",
                 "arena-interrupted.svg", "--summary", "arena-interrupted.txt", "--stats",
                 "arena-interrupted.csv", "--html", "arena-interrupted.html"},
                false, &interrupted);
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "torvasin-arena: interrupted after tick 1 of 50; the output files were left as "
              "they were\n");
    for (const std::string& output : outputs) {
        EXPECT_EQ(ReadFile("arena-interrupted." + output), "old " + output);
    }
    EXPECT_EQ(FilesStartingWith(".arena-interrupted"), std::vector<std::string>{});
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
