// The program as a user meets it: every bad input gets one line and exit
// status 2 and leaves the files beside the run as they were; help, the
// version, the progress line, and the output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FixturePaths.h"
#include "Library.h"
#include "program/Arena.h"
#include "program/Outputs.h"
#include "program/RunCommand.h"

namespace torvasin::arena {
namespace {

// Calls the arena's Main inside the test process and judges a run by its exit status, its two
// captured streams and the files it leaves in the working folder. RunMain is the usual way in;
// ReadFile and FilesStartingWith then look at the files, while CsvRows, Sum, Count and AliveIn
// take the statistics and the summary apart. Refused inputs are rows of one table that share a
// single test body. The last tests check the shell command that repeats a run. Since tests may run
// at the same time in one folder, file names carry the test's or the case's own name.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Callers pass the options alone. The flag terminal tells Main whether to treat the error stream
// as a terminal, which decides whether a progress line is drawn, and a null interrupted means that
// nothing can stop the run early. The texts are taken from the streams after Main has returned, so
// they hold the whole run.
Result RunMain(std::vector<std::string> arguments, bool terminal = false,
               const std::atomic<bool>* interrupted = nullptr) {
    // Main expects the program's name in argv[0], as the system would pass it; without this the
    // first option would be taken for the name.
    arguments.insert(arguments.begin(), "torvasin-arena");
    // The pointers lead into the strings of arguments, so that vector must not change between here
    // and the return of Main. The insertion above has to come first, because it moves the strings.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        Main(static_cast<int>(argv.size()), argv.data(), {out, err, terminal, interrupted});
    return {status, out.str(), err.str()};
}

// A file that cannot be opened reads as an empty string, so a test that expects empty contents has
// to check separately that the file exists. Binary mode keeps line ends as they were written,
// which the byte-for-byte comparisons need on Windows.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One refused command line and the message it must give. The label becomes part of the test's name
// and of the case's file names, so it has to be unique and made of letters and digits.
struct BadInput {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;  // the whole line after "torvasin-arena: ", or a part of it
    // Rows leave this out when the full message is known. It is false where a part of the text
    // depends on something else, such as the system loader's own words or a memory estimate; then
    // the message need only occur somewhere in the line.
    bool whole = true;
    // GoogleTest finds this function through the argument's type and prints the label for a case;
    // without it a failure would show the raw bytes of the row.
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
// An output file as it stands before a bad run: the option that names it, its name with KEPT still
// in it, and the text that must be there afterwards.
struct KeptFile {
    const char* option;
    const char* name;
    const char* text;
};
// The names here must be the constants above and not equal literals, because the test recognises
// the picture by comparing the pointer with kKeptPicture. The four texts differ, so one output
// written over another would show as well.
constexpr KeptFile kKeptFiles[] = {
    {"--svg", kKeptPicture, "<svg>an earlier picture</svg>\n"},
    {"--summary", kKeptSummary, "an earlier summary\n"},
    {"--stats", kKeptStats, "tick,kind\n1,Amber\n"},
    {"--html", kKeptPage, "<p>an earlier replay</p>\n"},
};

// The files in the working folder whose names start with the prefix.
std::vector<std::string> FilesStartingWith(const std::string& prefix) {
    // The names come back sorted because a directory is walked in no promised order, and callers
    // compare two listings, or a listing with an expected one, by equality.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a test for a prefix that does not scan the rest of the name. The same form is
        // used throughout these tests.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files that cases share are made once in SetUpTestSuite and not changed by a case; files that a
// case could damage are written anew in SetUp under the case's own name. Kept links the two
// halves, giving the same name when the files are written, when the options are built and when the
// results are read.
class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    // This runs before any case has its parameter, so it cannot use Kept, which asks for the
    // current one. The names made here are therefore fixed and shared by the cases that mention
    // them.
    static void SetUpTestSuite() {
        std::ofstream("arena-not-a-library.txt") << "not a library\n";
#if !defined(_WIN32)
        // The links may be there already from an earlier run in the same folder. With an error
        // code create_symlink reports that quietly; without one it would throw and stop the whole
        // suite.
        std::error_code exists;
        // The first link points to a name that has no file behind it, and the second, below,
        // points to itself, so following it never ends. They give two different refusals in the
        // Links cases.
        std::filesystem::create_symlink("arena-no-such-file.svg", "arena-dangling.svg", exists);
        std::filesystem::create_symlink("arena-loop.csv", "arena-loop.csv", exists);
#endif
    }
    void SetUp() override {
        for (const KeptFile& file : kKeptFiles) {
            // The stream is a temporary, so it is flushed and closed at the end of the statement
            // and the text is on disk before the run starts. Opening it also cuts off whatever an
            // earlier run of this case left there.
            std::ofstream(Kept(file.name), std::ios::binary) << file.text;
        }
    }
    // The text with KEPT replaced by this case's name for the files.
    static std::string Kept(std::string text) {
        // For the case NoTicks, "KEPT.svg" becomes "arena-kept-NoTicks.svg" and ".KEPT" becomes
        // ".arena-kept-NoTicks". A text without KEPT comes back unchanged, so arguments and
        // messages can all be passed through without asking first.
        const std::string name = std::string("arena-kept-") + GetParam().label;
        // Each search goes on after the name just put in, not after the place where it began, so a
        // label that itself contained KEPT could not make the loop replace its own result for
        // ever.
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
    // The rows are built before it is known which case will run, so they hold KEPT and the real
    // names are put in here. The expected message goes through the same replacement below.
    for (const std::string& argument : row.arguments) arguments.push_back(Kept(argument));
    // The lambda looks at arguments by reference, so it also sees the options that the next loop
    // has added so far.
    const auto given = [&arguments](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    for (const KeptFile& file : kKeptFiles) {
        // An option the row gives itself is not added a second time, since giving an option twice
        // is refused with a message of its own. The picture is also left out when the row has
        // --no-svg, because the two together are refused too. Adding the rest is what makes some
        // rows fail: SummaryOverThePicture gives just --summary KEPT.svg, and the clash comes from
        // the --svg KEPT.svg added here.
        if (!given(file.option) && !(file.name == kKeptPicture && given("--no-svg"))) {
            arguments.insert(arguments.end(), {file.option, Kept(file.name)});
        }
    }
    // Files left behind by a half-done write would be hidden ones whose names start with a dot and
    // the output's name. The listing is compared with the one taken before the run, not with an
    // empty one, so that leftovers of an earlier, broken run do not fail this case.
    const std::string hidden = Kept(".KEPT");
    const std::vector<std::string> before = FilesStartingWith(hidden);
    const Result result = RunMain(arguments);
    // All four files are compared, including one whose option the row has pointed elsewhere: a
    // refused run may not touch any of them.
    for (const KeptFile& file : kKeptFiles) EXPECT_EQ(ReadFile(Kept(file.name)), file.text);
    EXPECT_EQ(FilesStartingWith(hidden), before) << "no temporary file left";
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "") << "no summary after bad input";
    // The checks below subtract from the size of this text, and on an empty one that would wrap
    // around to a huge number, so the test stops here.
    ASSERT_FALSE(result.err.empty());
    // The first line break must be the last character. That rules out a second line and also a
    // missing line end, since find then gives npos.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    const std::string prefix = "torvasin-arena: ";
    // The next step cuts off the prefix by its length alone, so it makes sense only once the
    // prefix is known to be there.
    ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    // What is left is the text between the prefix and the final line break; the 1 stands for that
    // break.
    const std::string message =
        result.err.substr(prefix.size(), result.err.size() - prefix.size() - 1);
    if (row.whole) {
        EXPECT_EQ(message, Kept(row.message));
    } else {
        EXPECT_NE(message.find(Kept(row.message)), std::string::npos) << message;
    }
}

// Makes a std::string of a fixture's path, so that the rows can join it to literals with +; two
// plain character pointers cannot be added.
std::string Lib(const char* path) { return path; }

// --organisms counts organisms per kind and there are two kinds unless a row says otherwise, which
// explains the totals in the messages. Crowded asks for 5 x 2 = 10 on 9 cells; the last organism
// for --organisms 3 is 6, so 7 is refused; 500 x 2 organisms over 5000 ticks and 3 runs make
// 15000000 rows; 250001 x 2 gives the 500002 that the page refuses. RunsPastTheLastSeed would need
// seeds ending in 614, 615 and 616, and the last is one too many.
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
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '3'"},
        BadInput{"TraceTickZero",
                 {"--trace", "0:1"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '0:1'"},
        BadInput{"TraceNotNumbers",
                 {"--trace", "a:b"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got 'a:b'"},
        BadInput{"TraceSigned",
                 {"--trace", "+1:2"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '+1:2'"},
        BadInput{"TraceEmptyPart",
                 {"--trace", "1:"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '1:'"},
        BadInput{"TraceEmpty",
                 {"--trace", ""},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got ''"},
        BadInput{
            "TraceThreeParts",
            {"--trace", "1:2:3"},
            "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '1:2:3'"},
        BadInput{"TraceBeyondTheTicks",
                 {"--ticks", "5", "--trace", "6:1"},
                 "--trace: tick 6 in '6:1' is beyond the last tick, 5"},
        BadInput{"TraceBeyondTheTicksWithLeadingZeros",
                 {"--ticks", "010", "--trace", "011:1"},
                 "--trace: tick 11 in '011:1' is beyond the last tick, 10"},
        BadInput{"TraceBeyondTheOrganisms",
                 {"--organisms", "3", "--trace", "1:7"},
                 "--trace: organism 7 in '1:7' is beyond the last organism, 6"},
        BadInput{"TraceRangeOpen",
                 {"--trace", "3-:1"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '3-:1'"},
        BadInput{"TraceRangeOfThree",
                 {"--trace", "1-2-3:1"},
                 "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got "
                 "'1-2-3:1'"},
        BadInput{
            "TraceRangeFromZero",
            {"--trace", "0-3:1"},
            "--trace: expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '0-3:1'"},
        BadInput{"TraceRangeBackwards",
                 {"--trace", "20-10:5"},
                 "--trace: the range '20-10:5' ends before it starts"},
        BadInput{"TraceRangeBeyondTheTicks",
                 {"--ticks", "5", "--trace", "2:1", "--trace", "3-6:1"},
                 "--trace: tick 6 in '3-6:1' is beyond the last tick, 5"},
        // Per-organism statistics, batches in processes.
        BadInput{"OrganismStatisticsOnStandardOutput",
                 {"--stats-organisms", "-"},
                 "--stats-organisms: the per-organism statistics cannot go to standard output "
                 "('-'); name a file"},
        BadInput{"EventsOnStandardOutput",
                 {"--events", "-"},
                 "--events: the events cannot go to standard output ('-'); name a file"},
        BadInput{"OrganismStatisticsBeyondTheCap",
                 {"--organisms", "500", "--ticks", "5000", "--runs", "3", "--stats-organisms",
                  "organisms.csv"},
                 "--stats-organisms: 1000 organisms x 5000 ticks x 3 runs can be 15000000 rows, "
                 "more than the 10000000 the file takes"},
        BadInput{"NoJobs", {"--jobs", "0"}, "--jobs: '0' is not a whole number from 1 to 64"},
        BadInput{
            "TooManyJobs", {"--jobs", "65"}, "--jobs: '65' is not a whole number from 1 to 64"},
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
                 "--html: the replay holds at most 500000 organisms, and this run has 500002"},
        // One library per kind.
        BadInput{
            "KindWithoutLibrary", {"--kind", "Amber"}, "--kind: expected NAME=PATH, got 'Amber'"},
        BadInput{"KindWithoutName", {"--kind", "=a.so"}, "--kind: expected NAME=PATH, got '=a.so'"},
        BadInput{"KindEmptyPath", {"--kind", "Amber="}, "--kind: expected NAME=PATH, got 'Amber='"},
        BadInput{"KindEmpty", {"--kind", ""}, "--kind: the value is empty"},
        BadInput{"UnknownKind",
                 {"--kind", "Teal=a.so"},
                 "--kind: 'Teal' is not a kind of this run (Amber, Cobalt; --kinds sets how many)"},
        BadInput{"KindBeyondTheKinds",
                 {"--kind", "Jade=a.so"},
                 "--kind: 'Jade' is not a kind of this run (Amber, Cobalt; --kinds sets how many)"},
        BadInput{"KindInLowerCase",
                 {"--kinds", "3", "--kind", "jade=a.so"},
                 "--kind: 'jade' is not a kind of this run (Amber, Cobalt, Jade; --kinds sets how "
                 "many)"},
        BadInput{"KindTwice",
                 {"--kind", "Amber=a.so", "--kind", "Amber=b.so"},
                 "--kind: Amber is given twice"},
        BadInput{"KindLibraryMissing",
                 {"--kind", "Cobalt=no-such-plugin.lib"},
                 "plug-in 'no-such-plugin.lib' does not exist"},
        BadInput{"KindLibraryOfAnotherVersion",
                 {"--kind", "Cobalt=" + Lib(kFixtureVersion5)},
                 "plug-in '" + Lib(kFixtureVersion5) +
                     "' requires interface version 0x00050000; the arena provides 0x00040000"},
        BadInput{"KindLibraryWithoutExports",
                 {"--plugin", Lib(kFixtureIdle), "--kind", "Amber=" + Lib(kFixtureEmpty)},
                 "plug-in '" + Lib(kFixtureEmpty) + "' does not export OrgRun"},
        BadInput{"PictureOverAKindsLibrary",
                 {"--kind", std::string("Cobalt=") + kKeptPicture},
                 std::string("--kind Cobalt and --svg name the same file '") + kKeptPicture + "'"},
        // Batches.
        BadInput{"NoRuns", {"--runs", "0"}, "--runs: '0' is not a whole number from 1 to 1000"},
        BadInput{"TooManyRuns",
                 {"--runs", "1001"},
                 "--runs: '1001' is not a whole number from 1 to 1000"},
        BadInput{"RunsNotANumber",
                 {"--runs", "3x"},
                 "--runs: '3x' is not a whole number from 1 to 1000"},
        BadInput{"RunsPastTheLastSeed",
                 {"--seed", "18446744073709551614", "--runs", "3"},
                 "--runs: 3 runs from seed 18446744073709551614 go past the last seed, "
                 "18446744073709551615"},
        // Options that cannot go together, or once only.
        BadInput{"PictureAndNoPicture",
                 {"--no-svg", "--svg", "arena-other.svg"},
                 "--svg and --no-svg cannot both be given"},
        BadInput{"StatsAsOneJsonDocument",
                 {"--stats", "KEPT.json"},
                 "--stats: 'KEPT.json' would be read as one JSON document, and the statistics "
                 "are JSON Lines, an object a line: name the file .jsonl"},
        BadInput{"StatsAsOneJsonDocumentInCapitals",
                 {"--stats", "KEPT.JSON"},
                 "--stats: 'KEPT.JSON' would be read as one JSON document, and the statistics "
                 "are JSON Lines, an object a line: name the file .jsonl"},
        BadInput{"OrganismStatisticsAsOneJsonDocument",
                 {"--stats-organisms", "KEPT.Json"},
                 "--stats-organisms: 'KEPT.Json' would be read as one JSON document, and the "
                 "per-organism statistics are JSON Lines, an object a line: name the file .jsonl"},
        BadInput{"EventsAsOneJsonDocument",
                 {"--events", "KEPT.json"},
                 "--events: 'KEPT.json' would be read as one JSON document, and the events are "
                 "JSON Lines, an object a line: name the file .jsonl"},
        BadInput{"WidthTwice",
                 {"--width", "5", "--width", "6"},
                 "--width is given twice ('5' and '6'); give it once"},
        BadInput{"PageThrice",
                 {"--html", "a.html", "--html", "b.html", "--html", "c.html"},
                 "--html is given 3 times ('a.html', 'b.html' and 'c.html'); give it once"}),
    [](const auto& row) { return std::string(row.param.label); });

#if defined(_WIN32)
// The largest grid with the most organisms: more than a 32-bit process
// holds, refused before the run with the estimate.
INSTANTIATE_TEST_SUITE_P(Memory, BadInputTest,
                         ::testing::Values(BadInput{
                             "MoreThanThisProcessHolds",
                             {"--width", "10000", "--height", "10000", "--kinds", "4",
                              "--organisms", "1000000"},
                             "a 10000x10000 grid with 4000000 organisms needs about ",
                             false}),
                         [](const auto& row) { return std::string(row.param.label); });
#endif

#if !defined(_WIN32)
// Links that lead nowhere (SetUpTestSuite makes them): refused before the
// run, as a link is never replaced by a file. (Wine shows no such links.)
INSTANTIATE_TEST_SUITE_P(
    Links, BadInputTest,
    ::testing::Values(
        BadInput{"PictureThroughADanglingLink",
                 {"--svg", "arena-dangling.svg"},
                 "cannot write 'arena-dangling.svg': it is a symbolic link to a file that does "
                 "not exist"},
        BadInput{"StatsThroughALinkLoop",
                 {"--stats", "arena-loop.csv"},
                 "cannot write 'arena-loop.csv': Too many levels of symbolic links"}),
    [](const auto& row) { return std::string(row.param.label); });
#endif

using MainTest = ::testing::Test;

TEST_F(MainTest, HelpListsTheOptions) {
    // Asking for help is no error: the text goes to standard output and the status is 0, unlike
    // the list of problems above, which goes to the error stream with 2.
    const Result result = RunMain({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* option : {"--width",
                               "--height",
                               "--kinds",
                               "--organisms",
                               "--ticks",
                               "--seed",
                               "--plugin",
                               "--svg",
                               "--no-svg",
                               "--summary",
                               "--stats",
                               "--html",
                               "--trace TICK[-TICK]:ORGANISM",
                               "--fail-call TICK:ORGANISM:CALL",
                               "--quiet",
                               "--version",
                               "--stats-organisms",
                               "--jobs",
                               "--keep-finished",
                               "torvasin-arena match --help"}) {
        // Some entries include the form of their value, as --fail-call TICK:ORGANISM:CALL does, so
        // the grammar shown to the user is held in place along with the option's name.
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    // How a batch starts its processes is not for people.
    EXPECT_EQ(result.out.find("--batch-worker"), std::string::npos);
}

TEST_F(MainTest, VersionIsTheProjectVersion) {
    const Result result = RunMain({"--version"});
    EXPECT_EQ(result.status, 0);
    // The expected number comes from the build's own definition, so this test needs no change when
    // the project's number does. Comparing the whole output also rules out any further line.
    EXPECT_EQ(result.out, std::string("torvasin-arena ") + TORVASIN_PROJECT_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(MainTest, SummaryOnStandardOutputAndInTheFileAndAPicture) {
    // Longer than the new summary: replaced whole, nothing of it left.
    std::ofstream("arena-main-summary.txt") << std::string(5000, 'x');
    // Naming a summary file does not silence standard output: the same text is expected in both
    // places.
    const Result result = RunMain({"--width", "20", "--height", "10", "--kinds", "3", "--organisms",
                                   "4", "--ticks", "7", "--seed", "42", "--summary",
                                   "arena-main-summary.txt", "--svg", "arena-main.svg"});
    // The rest reads what the run produced, so a failed run ends the test here and shows the
    // program's own message in place of a row of follow-on failures.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line when the error stream is no terminal";
    // Byte for byte the same, which also proves that the 5000 characters written beforehand are
    // gone, since the shorter summary would otherwise have a tail.
    EXPECT_EQ(result.out, ReadFile("arena-main-summary.txt"));
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "torvasin-arena: 20x10 grid, 3 kinds x 4 organisms, 7 ticks, seed 42");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 4), "kind");
    // The rows are read one after another, so their order is checked too. The blank after each
    // name keeps a longer word with the same beginning from passing.
    for (const char* kind : {"Amber ", "Cobalt ", "Jade ", "all "}) {
        std::getline(lines, line);
        EXPECT_EQ(line.rfind(kind, 0), 0u) << line;
        // The number after the slash is how many organisms started: 4 in each kind, and 3 x 4 = 12
        // in the row for all of them.
        EXPECT_NE(line.find(std::string(kind) == "all " ? "/12 " : "/4 "), std::string::npos)
            << line;
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "failed turns: 0");
    const std::string svg = ReadFile("arena-main.svg");
    // The picture is recognised by how it starts and by a title that repeats the summary's
    // heading, so the two outputs are seen to describe the same run.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>torvasin-arena: 20x10 grid, 3 kinds x 4 organisms, 7 ticks, seed "
                       "42</title>"),
              std::string::npos);
}

// Every output takes its format from its file's ending in any letter case.
TEST_F(MainTest, FormatsFollowTheEndingInAnyCase) {
    // Each of the four outputs gets an ending in a different mix of capitals, and the first
    // characters of each file then tell which format was chosen: column names for CSV, an opening
    // brace and a key for JSON Lines.
    const Result result = RunMain(
        {"--width", "8", "--height", "8", "--organisms", "2", "--ticks", "2", "--no-svg",
         "--summary", "arena-case-summary.CSV", "--stats", "arena-case-stats.JsonL",
         "--stats-organisms", "arena-case-organisms.Csv", "--events", "arena-case-events.JSONL"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile("arena-case-summary.CSV")
                  .rfind("width,height,kinds,organisms,ticks,seed,kind,", 0),
              0u);
    // No --seed was given, so the 1 here is the seed a run has by default, and tick 0 is the state
    // before the first tick.
    EXPECT_EQ(ReadFile("arena-case-stats.JsonL").rfind("{\"run\":1,\"seed\":1,\"tick\":0,", 0), 0u);
    EXPECT_EQ(ReadFile("arena-case-organisms.Csv").rfind("run,seed,tick,organism,kind,", 0), 0u);
    // No death in two ticks: JSON Lines has no line, where CSV has its header.
    ASSERT_TRUE(std::filesystem::exists("arena-case-events.JSONL"));
    // ReadFile would also give an empty string for a file that was never made, which is why its
    // existence is asserted first.
    EXPECT_EQ(ReadFile("arena-case-events.JSONL"), "");
}

TEST_F(MainTest, ProgressLineOnATerminal) {
    // The final true makes the error stream count as a terminal, though it is still a string that
    // the test can read.
    const Result result = RunMain(
        {"--width", "8", "--height", "8", "--organisms", "2", "--ticks", "4", "--no-svg"}, true);
    ASSERT_EQ(result.status, 0) << result.err;
    // With 4 ticks each one is a quarter, so tick 1 shows 25% and tick 4 shows 100%. The leading
    // carriage return is what draws each state over the one before.
    for (const char* shown :
         {"\rtorvasin-arena: tick 1 of 4 (25%)", "\rtorvasin-arena: tick 4 of 4 (100%)"}) {
        EXPECT_NE(result.err.find(shown), std::string::npos) << result.err;
    }
    // The clearing is four characters long: the carriage return, the escape character, the bracket
    // and the K. Being last, it leaves an empty line for whatever the shell prints next.
    EXPECT_EQ(result.err.substr(result.err.size() - 4), "\r\033[K") << "the line is cleared";
    // A line break would leave old progress lines standing on the screen, so there may be none in
    // the whole stream.
    EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST_F(MainTest, DashIsStandardOutputForTheSummary) {
    // A file with this name from an earlier run would fail the check at the end, so it is removed
    // first; if there is none, remove does nothing.
    std::filesystem::remove("-");
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "2", "--ticks",
                                   "2", "--no-svg", "--summary", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("torvasin-arena: 8x8 grid", 0), 0u) << result.out;
    // The search starts at 1 to step over the heading already found at 0. A second one would mean
    // that the summary had been written both as the usual output and as the file called "-".
    EXPECT_EQ(result.out.find("torvasin-arena: 8x8 grid", 1), std::string::npos) << "printed once";
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// With the statistics on standard output, everything else goes to the error
// stream: standard output is the CSV alone.
TEST_F(MainTest, StatisticsOnStandardOutputSendTraceAndSummaryToTheErrorStream) {
    // Three things want standard output here: the statistics by request, the trace and the summary
    // by default. A reader of the CSV could not tell them apart, so the other two have to move.
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--trace", "2:4", "--no-svg", "--stats", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("run,seed,tick,kind,library,alive,", 0), 0u) << line;
    std::size_t rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        // A row starts with run, seed and tick, here 1, 1 and a tick from 0 to 3. A stray line of
        // the trace or the summary has no such start and fails.
        EXPECT_TRUE(line.rfind("1,1,0,", 0) == 0 || line.rfind("1,1,1,", 0) == 0 ||
                    line.rfind("1,1,2,", 0) == 0 || line.rfind("1,1,3,", 0) == 0)
            << "only statistics rows: " << line;
    }
    // Four ticks counted from 0 to 3, with one row for each of the two kinds, make 8 rows.
    EXPECT_EQ(rows, 4u * 2u) << "the start (tick 0) and three ticks";
    EXPECT_EQ(result.err.rfind("trace: tick 2, organism 4 (", 0), 0u) << result.err;
    // The line break in front shows that the summary begins on a line of its own after the trace,
    // and the check before this one shows that the trace comes first.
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
    // RunMain keeps the two streams apart, which would hide the order in which they reach a
    // screen. Main is therefore called directly here, with one stream in both places.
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
        // A drawn line ends with the percentage in brackets, so the character after "%)" is the
        // first thing written next. It must be a carriage return, since other text would be glued
        // to the progress line. At the end of the text substr gives an empty string, which fails
        // as well.
        const std::size_t end = screen.find("%)", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(screen.substr(end + 2, 1), "\r")
            << "after the progress line, only another one or its clearing:\n"
            << screen.substr(end + 2, 60);
    }
    // Over 300 ticks the percentage takes the 101 values from 0 to 100 and is drawn when it
    // changes, not once a tick. The trace and the failure report each clear the line in the middle
    // of a percentage, so it has to be drawn again: 103 in all.
    EXPECT_EQ(drawn, 101u + 2u) << "0% to 100%, and redrawn after the trace and the failed turn";
    // The clearing must stand directly before the text. If it came any earlier or later, remains
    // of the longer progress line would stay behind the new words.
    EXPECT_NE(screen.find("\r\033[Ktrace: tick 100, organism 4"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[Ktorvasin-arena: tick 200, organism 4"), std::string::npos);
    EXPECT_NE(screen.find("\r\033[Ktorvasin-arena: 8x8 grid"), std::string::npos);
}

TEST_F(MainTest, QuietShowsNeitherProgressNorFailedTurns) {
    // Both things that --quiet hides are provoked: the terminal flag would bring a progress line
    // and the injected failure would bring a report. An empty error stream therefore means
    // something here.
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--fail-call", "2:4:3", "--no-svg", "--quiet"},
                                  true);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Being quiet does not lose the failure, as it is still counted in the summary.
    EXPECT_NE(result.out.find("failed turns: 1\n"), std::string::npos) << result.out;
}

TEST_F(MainTest, InterruptedRunStopsAtTheEndOfTheTickAndWritesNothing) {
    const std::vector<std::string> outputs = {"svg", "txt", "csv", "html"};
    for (const std::string& output : outputs) {
        std::ofstream("arena-interrupted." + output, std::ios::binary) << "old " << output;
    }
    // The flag is already set when the run starts, yet one tick is played to its end before the
    // run stops, which is why the message says tick 1 of 50. Main receives its address, so the
    // flag has to live until RunMain returns.
    const std::atomic<bool> interrupted{true};
    const Result result =
        RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks", "50", "--svg",
                 "arena-interrupted.svg", "--summary", "arena-interrupted.txt", "--stats",
                 "arena-interrupted.csv", "--html", "arena-interrupted.html"},
                false, &interrupted);
    // By the usual shell convention 130 is 128 plus 2, the number of the interrupt signal.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "torvasin-arena: interrupted after tick 1 of 50; the output files were left as "
              "they were\n");
    for (const std::string& output : outputs) {
        // The files keep the text of before even though the run was valid and had begun, so
        // outputs may not be opened for writing under their final names before the run is
        // complete.
        EXPECT_EQ(ReadFile("arena-interrupted." + output), "old " + output);
    }
    // Hidden files under the outputs' names would be unfinished copies, and an interrupted run
    // must take them away as well.
    EXPECT_EQ(FilesStartingWith(".arena-interrupted"), std::vector<std::string>{});
}

TEST_F(MainTest, TraceAndInjectedFailureGoToTheirStreams) {
    // The same turn is traced and made to fail at its third call, so one run shows both how a
    // trace records a failure and where each text goes: the trace to standard output, the report
    // to the error stream.
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "3", "--trace", "2:4", "--fail-call", "2:4:3", "--no-svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("trace: tick 2, organism 4 (", 0), 0u) << result.out;
    // The count goes to 2 with AddRef and back to 1 with Release. Release still appears as call 4
    // although call 3 failed, so the plug-in gives its reference back while the failure passes
    // through it, and the trace goes on recording until the turn has really ended.
    EXPECT_NE(result.out.find("\n     1  AddRef() -> 2\n     2  GetMark() -> 212\n     3  "
                              "SetMemory(0, 1) -> the arena raises a failure\n     4  Release() "
                              "-> 1\ntrace: end of turn after 4 calls, failed\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("failed turns: 1\n"), std::string::npos);
    const std::string start = "torvasin-arena: tick 2, organism 4 (";
    const std::string end =
        "): turn failed: the arena raised a failure in SetMemory, call 3; the run goes on\n";
    // The report is checked from both ends. What lies between, the kind and its library, is left
    // open here and checked in the test with two plug-ins.
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    // Without this the subtraction in the next check would wrap around on a text shorter than the
    // expected ending.
    ASSERT_GT(result.err.size(), end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
}

TEST_F(MainTest, TheLastOrganismCanBeTracedAndFailed) {
    // Three organisms in each of two kinds make 6 the last one, counted from 1. The failure hits
    // its first call in tick 1 and the trace its turn in tick 2, so the two options are seen to
    // work at this edge in separate turns.
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "2", "--no-svg", "--trace", "2:6", "--fail-call", "1:6:1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("trace: tick 2, organism 6 ("), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("torvasin-arena: tick 1, organism 6 ("), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("failed turns: 1\n"), std::string::npos) << result.out;
}

TEST_F(MainTest, TheLastTickCanBeTraced) {
    // This is the accepted side of a limit whose refused side is in the table of bad inputs: with
    // 5 ticks, 5 may be traced and 6 may not.
    const Result result = RunMain({"--width", "8", "--height", "8", "--organisms", "3", "--ticks",
                                   "5", "--trace", "5:1", "--no-svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("trace: tick 5, organism 1 (", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("trace: end of turn after "), std::string::npos) << result.out;
}

// Ranges and repeated --trace options trace each turn they cover once, in
// the order the turns are played, and every traced turn is the one a single
// --trace of it prints.
TEST_F(MainTest, TraceRangesGivenMoreThanOnceTraceEachTurnOnceInTurnOrder) {
    const std::vector<std::string> run = {"--width", "8", "--height", "8", "--organisms", "3",
                                          "--ticks", "6", "--no-svg"};
    // Each call starts from a fresh copy of the common options, so the runs differ in their
    // --trace options and nothing else. They share the default seed, which is what makes their
    // turns comparable.
    const auto traced = [&run](std::vector<std::string> traces) {
        std::vector<std::string> arguments = run;
        arguments.insert(arguments.end(), traces.begin(), traces.end());
        return RunMain(arguments);
    };
    // The three options name turns 3:2, 4:2 and 5:2, then 4:1, then 4:2 again. The turn named
    // twice must appear once, and 4:1 must move in before 4:2 although it was asked for later.
    const Result result = traced({"--trace", "3-5:2", "--trace", "4:1", "--trace", "4-4:2"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> starts;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // Cutting at the bracket drops the kind and the library from the heading and leaves the
        // tick and the organism, which are what this test compares.
        if (line.rfind("trace: tick", 0) == 0) starts.push_back(line.substr(0, line.find(" (")));
    }
    EXPECT_EQ(starts,
              (std::vector<std::string>{"trace: tick 3, organism 2", "trace: tick 4, organism 1",
                                        "trace: tick 4, organism 2", "trace: tick 5, organism 2"}))
        << result.out;
    // Each turn as its own --trace prints it, in the same order.
    std::string alone;
    for (const char* turn : {"3:2", "4:1", "4:2", "5:2"}) {
        const std::string out = traced({"--trace", turn}).out;
        // Standard output holds the trace and then the summary, whose heading begins with the
        // program's name. Cutting there leaves the trace, and the four pieces are joined in turn
        // order.
        alone += out.substr(0, out.find("torvasin-arena: "));
    }
    EXPECT_EQ(result.out.substr(0, result.out.find("torvasin-arena: ")), alone);
}

// The rows of a CSV file without quoted fields, each a map from column to
// value.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
    // The first line gives the column names and no row, so a file with a header alone gives an
    // empty result. Columns are then looked up by name, and the tests do not depend on their
    // order.
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
        // Reading up to a comma yields nothing after the last one, so the line "1,2," would give
        // two fields where it has three. The empty last field is added by hand to keep the count
        // right.
        if (line.back() == ',') fields.emplace_back();
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        // An EXPECT is needed here because the function returns a value, and a failing ASSERT
        // would have to return without one.
        EXPECT_EQ(fields.size(), columns.size()) << line;
        std::map<std::string, std::string>& row = rows.emplace_back();
        // Both sizes bound the loop, so a row of the wrong width is reported above and still does
        // not read past the end of either list.
        for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
            row[columns[i]] = fields[i];
        }
    }
    return rows;
}

// Adds one column over all the rows of a kind. A kind without rows gives 0, while a column that
// does not exist makes at() throw, so a misspelt name fails the test and does not pass as 0.
std::int64_t Sum(const std::vector<std::map<std::string, std::string>>& rows,
                 const std::string& kind, const std::string& column) {
    std::int64_t sum = 0;
    for (const auto& row : rows) {
        if (row.at("kind") == kind) sum += std::stoll(row.at(column));
    }
    return sum;
}

// Counts the places where part begins in the text. The search moves on by one character each time,
// so overlapping places would be counted separately; the phrases searched for here do not overlap.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The living of a kind in a run's summary: "12" from "Amber   12/40 ...".
std::string AliveIn(const std::string& summary, const std::string& kind) {
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, alive;
        // Reading by words skips the padding between columns, however wide it is. A library line
        // further down starts with the kind and a colon, so its first word is not equal to the
        // kind.
        fields >> name >> alive;
        if (name == kind) return alive.substr(0, alive.find('/'));
    }
    // This text cannot equal a number, so a comparison with it fails and the failure names the
    // missing row.
    return "no row of " + kind;
}

// A copy of the plug-in under another name: another module, with a random
// sequence of its own. Each test names its own, since tests may run at the
// same time.
std::string PlugInCopy(const std::string& name) {
#if defined(_WIN32)
    const std::string copy = name + ".dll";
#else
    const std::string copy = name + ".so";
#endif
    // Removed first: MinGW's copy_file does not overwrite.
    std::filesystem::remove(copy);
    // The copy lands in the working folder, and the name returned is relative to it. Since the
    // file is a different one, the loader treats it as a library of its own and does not hand back
    // the module already loaded.
    std::filesystem::copy_file(host::BesideProgram(host::LibraryFile("Torvasin")), copy);
    return copy;
}

// One way of sharing out the two fixtures. The label names the test and its statistics file, and
// the two kinds must differ, since giving a library twice for one kind is refused.
struct TwoKinds {
    const char* label;
    const char* failing;  // the kind driven by the failing fixture
    const char* idle;     // the kind driven by the idle one
    friend void PrintTo(const TwoKinds& row, std::ostream* out) { *out << row.label; }
};

class TwoPlugInsTest : public ::testing::TestWithParam<TwoKinds> {};

// Two fixture plug-ins meet: one fails on every even X, the other does
// nothing. Every failure, in the reports, the summary and the statistics,
// belongs to the kind the failing one drives, and names that library.
TEST_P(TwoPlugInsTest, EachTurnIsTheKindsOwnLibrarys) {
    const TwoKinds& row = GetParam();
    const std::string failing = kFixtureFailing;
    const std::string idle = kFixtureIdle;
    // The two cases may run at the same time, so each writes its statistics under its own label.
    const std::string stats = std::string("arena-two-kinds-") + row.label + ".csv";
    const Result result =
        RunMain({"--width", "16", "--height", "16", "--organisms", "6", "--ticks", "5", "--no-svg",
                 "--stats", stats, "--kind", std::string(row.failing) + "=" + failing, "--kind",
                 std::string(row.idle) + "=" + idle});
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::map<std::string, std::string>> rows = CsvRows(ReadFile(stats));
    // Ticks 0 to 5 make six, each with a row for both kinds: 12.
    ASSERT_EQ(rows.size(), 6u * 2u) << "the start (tick 0) and five ticks";
    for (const auto& r : rows) {
        // The library column must repeat the path just as the option gave it, for each kind in
        // each tick, the start included.
        EXPECT_EQ(r.at("library"), r.at("kind") == row.failing ? failing : idle) << r.at("kind");
    }
    const std::int64_t failed = Sum(rows, row.failing, "failed");
    // The counts below are compared with this sum. If it were 0 they could all agree without a
    // single failure having been assigned to a kind.
    EXPECT_GT(failed, 0) << "the failing fixture fails on even X";
    EXPECT_EQ(Sum(rows, row.idle, "failed"), 0);
    EXPECT_EQ(Sum(rows, row.idle, "moves"), 0) << "the idle fixture never moves";

    // One report line per failed turn, each naming the failing kind's library.
    const std::string reported =
        std::string(" (") + row.failing + ", plug-in '" + failing + "'): turn failed: ";
    // The two counts together show that no report names another library: all reports are counted
    // first, then those with the failing kind and its path, and both must equal the sum in the
    // statistics.
    EXPECT_EQ(Count(result.err, "turn failed"), static_cast<std::size_t>(failed)) << result.err;
    EXPECT_EQ(Count(result.err, reported), static_cast<std::size_t>(failed)) << result.err;
    EXPECT_EQ(Count(result.err, std::string(" (") + row.idle), 0u);

    // The phrase stops before a plural s, so it fits one failed turn as well as several. The idle
    // kind's line below can be matched to its end, because its number is known to be 0.
    EXPECT_NE(result.out.find(std::string("\n") + row.failing + ": plug-in '" + failing + "', " +
                              std::to_string(failed) + " failed turn"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(std::string("\n") + row.idle + ": plug-in '" + idle +
                              "', 0 failed turns\n"),
              std::string::npos)
        << result.out;
    // The total for the run equals the failing kind's own count, since the idle kind adds nothing.
    EXPECT_NE(result.out.find("\nfailed turns: " + std::to_string(failed) + "\n"),
              std::string::npos);
}

// Both ways round, so that a failure assigned to the first kind, or to the library given first,
// regardless of whose turn it was could not pass in both cases.
INSTANTIATE_TEST_SUITE_P(Kinds, TwoPlugInsTest,
                         ::testing::Values(TwoKinds{"FailingAmber", "Amber", "Cobalt"},
                                           TwoKinds{"FailingCobalt", "Cobalt", "Amber"}),
                         [](const auto& row) { return std::string(row.param.label); });

// Kinds from one file share its module and its random sequence: the run is
// the one --plugin gives. A copy of the file is another module, with its own
// sequence, and another run.
TEST_F(MainTest, KindsFromOneFileShareItsModule) {
    const std::string plugin = host::BesideProgram(host::LibraryFile("Torvasin"));
    const std::vector<std::string> run = {"--ticks", "60", "--no-svg"};
    // Puts the common options in front of those given, so the four runs have the same world and
    // seed and differ in where their libraries come from.
    const auto with = [&run](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return RunMain(more);
    };
    const Result one = with({"--plugin", plugin});
    const Result both = with({"--kind", "Amber=" + plugin, "--kind", "Cobalt=" + plugin});
    // Amber is not mentioned here and gets the default library, which is the same file. Naming it
    // for one kind must therefore change nothing.
    const Result named = with({"--kind", "Cobalt=" + plugin});
    const std::string copy = PlugInCopy("arena-shared-module-copy");
    const Result apart = with({"--kind", "Cobalt=" + copy});
    for (const Result* result : {&one, &both, &named, &apart}) {
        ASSERT_EQ(result->status, 0) << result->err;
    }
    // The whole output is compared, heading and failed turns included. A second module for the
    // second kind would start its own random sequence and change the numbers.
    EXPECT_EQ(both.out, one.out);
    EXPECT_EQ(named.out, one.out);
    EXPECT_EQ(one.out.find("plug-in"), std::string::npos) << "one library: no library lines";

    // The summary's table (its lines after the heading, before the library
    // lines) differs: the two modules draw their own random targets.
    const auto table = [](const std::string& out) {
        const std::size_t start = out.find('\n');
        return out.substr(start, out.find("\nAmber: plug-in") - start);
    };
    EXPECT_NE(table(apart.out), table(one.out));
    // Once two libraries are in play, each kind has a line. The default one is shown by its short
    // name and the copy by the path it was given.
    EXPECT_NE(apart.out.find("\nAmber: plug-in 'Torvasin', 0 failed turns\nCobalt: plug-in '" +
                             copy + "', 0 failed turns\n"),
              std::string::npos)
        << apart.out;
}

// A batch is its runs: each run of --runs 3 --seed 4 gives the rows, the
// counts and (for the first) the picture of a run of its own with that seed,
// also with two modules, which are loaded afresh for every run.
TEST_F(MainTest, BatchOfThreeSeedsEqualsThreeSingleRuns) {
    const std::string copy = PlugInCopy("arena-batch-copy");
    // Cobalt plays from the copy and Amber from the default library, so each run uses two modules.
    // One that stayed loaded from one run to the next would carry its random state along and make
    // the later runs differ from single ones.
    const std::vector<std::string> common = {
        "--width", "96",      "--height", "64",     "--organisms",
        "40",      "--ticks", "40",       "--kind", "Cobalt=" + copy};
    const auto with = [&common](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return RunMain(more);
    };
    const Result batch = with(
        {"--runs", "3", "--seed", "4", "--stats", "arena-batch.csv", "--svg", "arena-batch.svg"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::vector<std::map<std::string, std::string>> batchRows =
        CsvRows(ReadFile("arena-batch.csv"));
    // Three runs, each with 41 states for two kinds, make 246 rows.
    ASSERT_EQ(batchRows.size(), 3u * 41u * 2u) << "the start (tick 0) and 40 ticks a run";

    std::istringstream lines(batch.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line,
              "torvasin-arena: 96x64 grid, 2 kinds x 40 organisms, 40 ticks, 3 runs, seeds 4 to 6");
    std::getline(lines, line);  // the columns
    std::int64_t differing = 0;
    std::string previous;
    for (int run = 1; run <= 3; ++run) {
        // The seeds count up from the first one: run 1 has seed 4, run 2 has 5 and run 3 has 6.
        const std::string seed = std::to_string(3 + run);
        const std::string stats = "arena-single-" + seed + ".csv";
        const std::string svg = "arena-single-" + seed + ".svg";
        const Result single = with({"--seed", seed, "--stats", stats, "--svg", svg});
        ASSERT_EQ(single.status, 0) << single.err;
        std::vector<std::map<std::string, std::string>> expected = CsvRows(ReadFile(stats));
        std::vector<std::map<std::string, std::string>> got;
        for (const auto& row : batchRows) {
            if (row.at("run") == std::to_string(run)) got.push_back(row);
        }
        // A single run numbers itself 1 in its own file, so that column is set to the batch's
        // number before the rows are compared. The seed column is left alone, since it must
        // already agree.
        for (auto& row : expected) row["run"] = std::to_string(run);
        EXPECT_EQ(got, expected) << "run " << run;
        if (run == 1) {
            // A batch draws one picture, that of its first run, so there is nothing to compare for
            // the other two.
            EXPECT_EQ(ReadFile("arena-batch.svg"), ReadFile(svg)) << "the first run's picture";
        }

        // The batch's row of this run: the seed, the living per kind, and the
        // failed turns, as the single run's summary has them.
        std::getline(lines, line);
        std::istringstream fields(line);
        std::string number, seedShown, amber, cobalt, failed;
        // The columns are taken by position: run, seed, the living of Amber and of Cobalt, then
        // the failed turns. A column added between them would have to be read here too.
        fields >> number >> seedShown >> amber >> cobalt >> failed;
        EXPECT_EQ(number, std::to_string(run));
        EXPECT_EQ(seedShown, seed);
        EXPECT_EQ(AliveIn(single.out, "Amber"), amber) << line << "\n" << single.out;
        EXPECT_EQ(AliveIn(single.out, "Cobalt"), cobalt) << line << "\n" << single.out;
        EXPECT_NE(single.out.find("\nfailed turns: " + failed + "\n"), std::string::npos);
        // The heading is cut off because it contains the seed; with it any two runs would look
        // different.
        const std::string table = single.out.substr(single.out.find('\n'));
        // Each run is compared with the one before it, and the first has none. One differing pair
        // is enough, so two seeds that happen to end alike do not fail the test.
        if (!previous.empty() && table != previous) ++differing;
        previous = table;
    }
    EXPECT_GT(differing, 0) << "the seeds give different runs";
    EXPECT_NE(batch.out.find("\ntied for the most alive: "), std::string::npos) << batch.out;
}

// The page's command is pasted into a shell: each word must come back as
// it was, in a POSIX shell and in cmd (as the C runtime splits it).
TEST(RunCommandTest, WordsAreQuotedForTheirShell) {
    struct Case {
        const char* word;
        const char* posix;
        const char* cmd;
    };
    for (const Case row : {
             Case{"plain-1.so", "plain-1.so", "plain-1.so"},
             Case{"", "''", "\"\""},
             Case{"my plug-ins/rival's.so", "'my plug-ins/rival'\\''s.so'",
                  "\"my plug-ins/rival's.so\""},
             Case{"C:\\Program Files\\arena.exe", "'C:\\Program Files\\arena.exe'",
                  "\"C:\\Program Files\\arena.exe\""},
             Case{"C:\\tools\\arena.exe", "'C:\\tools\\arena.exe'", "C:\\tools\\arena.exe"},
             Case{"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
             Case{"a\\\"b", "'a\\\"b'", "\"a\\\\\\\"b\""},
             Case{"ends\\ in\\", "'ends\\ in\\'", "\"ends\\ in\\\\\""},
             Case{"$HOME&x", "'$HOME&x'", "\"$HOME&x\""},
         }) {
        EXPECT_EQ(ShellWord(row.word), row.posix) << row.word;
        EXPECT_EQ(CmdWord(row.word), row.cmd) << row.word;
    }
}

// The command starts with the running program's own absolute path.
TEST(RunCommandTest, CommandNamesTheProgramByItsAbsolutePath) {
    Options options;
    const std::string command = RunCommand(options, 7);
    // The path is cut at the first option and not at the first blank, because a folder's name may
    // contain blanks.
    const std::string program = command.substr(0, command.find(" --width "));
    EXPECT_TRUE(std::filesystem::path(program).is_absolute()) << command;
    // An absolute path could still be a wrong one, so the file must really be there. Together the
    // two checks mean that the command works from any folder.
    EXPECT_TRUE(std::filesystem::exists(program)) << command;
    EXPECT_NE(command.find(" --seed 7 "), std::string::npos) << command;
    EXPECT_TRUE(std::filesystem::path(RunFolder()).is_absolute());
}

// The page's command runs the page's run again: the options that shape the
// run stand in it as they were given (the organism of --fail-call counted
// from 1, as the user counts it), and running it prints what the run
// printed, its failed turn included.
TEST(RunCommandTest, CommandRunsTheSameRunAgain) {
    const std::vector<std::string> shape = {"--width",     "12", "--height", "12",
                                            "--organisms", "4",  "--ticks",  "6"};
    struct Case {
        std::vector<std::string> options;
        const char* ends;  // how the command ends
    };
    // The second row gives its options in a different order from the command, which always has
    // kinds, organisms, ticks, seed and then the failing call. It also picks the far corner of its
    // run: tick 6 of 6 and organism 12, the last of 3 x 4. The first row has no seed, yet the
    // command states the default one, 1.
    for (const Case& row : {
             Case{{"--fail-call", "3:5:2"}, " --seed 1 --fail-call 3:5:2 --no-svg"},
             Case{{"--fail-call", "6:12:1", "--kinds", "3", "--seed", "9"},
                  " --kinds 3 --organisms 4 --ticks 6 --seed 9 --fail-call 6:12:1 --no-svg"},
             Case{{"--seed", "4"}, " --organisms 4 --ticks 6 --seed 4 --no-svg"},
         }) {
        std::vector<std::string> given = shape;
        given.insert(given.end(), row.options.begin(), row.options.end());
        given.push_back("--no-svg");
        // The options are read here with the program's own functions and not filled in by hand, so
        // the command is built from what a real command line would give. Validate comes after the
        // parse because it works on what the parse has stored.
        Options options;
        TurnTexts turns;
        CLI::App app;
        AddOptions(app, options, turns);
        AddOutputOptions(app, options);
        // CLI11 takes a vector of arguments from its back, so they have to be handed over last
        // first. In the usual order a value would be read before its option.
        std::vector<std::string> reversed(given.rbegin(), given.rend());
        app.parse(reversed);
        Validate(options, turns);
        const std::string command = RunCommand(options, options.world.seed);
        // A command shorter than the expected ending would make the subtraction below wrap around.
        ASSERT_GE(command.size(), std::string(row.ends).size());
        EXPECT_EQ(command.substr(command.size() - std::string(row.ends).size()), row.ends)
            << command;

        std::vector<std::string> words;
        // The part from --width on leaves out the program's path, since RunMain puts a name of its
        // own in front. Splitting at blanks is enough because no value in these rows needs quotes.
        std::istringstream split(command.substr(command.find(" --width ")));
        for (std::string word; split >> word;) words.push_back(word);
        const Result first = RunMain(given);
        const Result again = RunMain(words);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(again.status, 0) << command;
        // Both streams must match, so the failed turn has to come back at the same tick, organism
        // and call, with the same report and the same total. Neither run writes a picture, as both
        // have --no-svg.
        EXPECT_EQ(again.out, first.out) << command;
        EXPECT_EQ(again.err, first.err) << command;
    }
}

}  // namespace
}  // namespace torvasin::arena
