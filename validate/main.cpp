// torvasin-validate PLUGIN: checks an organism plug-in against the rules a
// host relies on, each check in a process of its own.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "Board.h"
#include "Checks.h"
#include "Child.h"
#include "Image.h"
#include "Library.h"
#include "Probe.h"
#include "Process.h"
#include "Report.h"

namespace fs = std::filesystem;
using namespace torvasin::validate;

namespace {

// Matches the whole text, not a part of it, by walking both strings together and calling itself
// for the rest. At the end of the pattern the answer is yes only if the text has ended too, so
// "abi" does not match "abi.x".
bool Glob(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    // A star first tries to stand for nothing, then swallows one character and tries again with
    // itself still in front. For "*b" against "ab": "b" fails on "a", the star takes the "a", and
    // "b" then matches. The test for the end of the text stops the swallowing there.
    if (*pattern == '*')
        return Glob(pattern + 1, text) || (*text != '\0' && Glob(pattern, text + 1));
    // The pattern still wants a character and the text has none left. A trailing star never gets
    // here, since it is handled above and may match nothing.
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && Glob(pattern + 1, text + 1);
}

// "abi" and "abi.*" both select the group; "*align*" any name with it.
bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
    // An empty list matches nothing. That suits --exclude as it is; for --include, main tests for
    // an empty list first, so that giving no pattern selects everything.
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        // The dot in the added ".*" keeps a group name from working as a bare prefix: "ab" becomes
        // "ab.*", which does not match "abi.x".
        return Glob(p.c_str(), name.c_str()) || Glob((p + ".*").c_str(), name.c_str());
    });
}

// Base 0 lets the prefix choose: "0x1F" is 31, "31" is 31 and "010" is octal, so 8. Text without
// digits and numbers beyond 64 bits make stoull throw; callers catch std::exception to cover both.
std::uint64_t ParseSeed(const std::string& text) {
    std::size_t used = 0;
    const std::uint64_t value = std::stoull(text, &used, 0);
    // stoull stops quietly at the first character it cannot use. For "12x" it reads 2 of 3
    // characters, and the difference turns the text down instead of playing seed 12.
    if (used != text.size()) throw std::invalid_argument(text);
    return value;
}

// Writes the seed in the form ParseSeed reads back, the 0x marking it as hexadecimal: 255 becomes
// "0xFF". The longest text is 2 + 16 digits and the final zero, 19 characters of the 24.
std::string SeedArgument(std::uint64_t seed) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(seed));
    return text;
}

// What a check's process may take to start (a loaded machine, a cold Wine)
// before the timeout counts.
constexpr std::uint32_t kStartMs = 30000;

// One check's process while Validate watches it. The index points into checks, results, begun and
// finished alike, so a result finds its place whatever the order in which processes end.
struct Running {
    std::size_t index;
    std::unique_ptr<Process> process;
    std::unique_ptr<MappedBoard> board;
    std::string boardPath;
    std::uint32_t startMs;
    // When progress was last seen to change, and the value it had then. Validate measures silence
    // from here, not from startMs, which serves for the duration reported.
    std::uint32_t progressMs;
    std::uint64_t progress;
    std::uint32_t doneMs = 0;  // when its verdict was first seen; 0 before
};

// What the board and the process's ending say, the board's verdict first.
Verdict Conclude(const Check& check, const Board& board, const Ending* ending,
                 const std::string& hang) {
    // Builds the place for the message from what is known: the phase, the turn, both as "phase,
    // turn 7", or nothing. Turn 0 stands for no turn and is left out.
    std::string where = board.phase[0] != '\0' ? std::string(board.phase) : std::string();
    if (Load(board.turn) != 0) {
        where +=
            (where.empty() ? "" : ", ") + std::string("turn ") + std::to_string(Load(board.turn));
    }
    // The board holds the seed as two 32-bit halves; the high one is widened before the shift,
    // which would otherwise push its bits out.
    const std::uint64_t seed = (std::uint64_t{Load(board.seedHigh)} << 32) | Load(board.seedLow);
    // A process that died while no turn ran has no last calls of its own.
    const bool outside = Load(board.done) == 0 && hang.empty() && Load(board.turnsRunning) == 0;
    const std::string calls =
        outside ? std::string("; outside a turn") : "; last calls: " + LastCalls(board, 6);
    // Only fuzz.answers gets the hint. A seed of 0 counts as none on the board, so no command is
    // offered for it.
    const std::string reproduce = std::string(check.name) == "fuzz.answers" && seed != 0
                                      ? "; replay it with --reproduce " + SeedArgument(seed)
                                      : "";
    // A hang goes before the board's verdict. The caller found no verdict when it judged the
    // process hung, and one written since then does not change that.
    if (!hang.empty()) {
        return {Status::kFail,
                hang + (where.empty() ? "" : " (" + where + ")") + calls + reproduce,
                {}};
    }
    // The flag is read afresh here, so a verdict written just before the process ended, after the
    // caller's own look at the flag, still counts and is not reported as a crash.
    if (Load(board.done) != 0) {
        Verdict verdict{static_cast<Status>(board.status), board.message, board.info, board.fix};
        // A crash the check saw itself names its turn and seed already.
        if (verdict.status == Status::kCrash) {
            const bool told = verdict.message.find(" turn ") != std::string::npos;
            verdict.message += (told || where.empty() ? "" : ", in " + where) + calls;
            if (verdict.message.find("--reproduce") == std::string::npos)
                verdict.message += reproduce;
        }
        return verdict;
    }
    // Reached only without a hang and without a verdict, which in Validate means that the process
    // has ended and ending is filled in. A caller must not pass null for this case.
    std::string message = ending->exited
                              ? "the process ended with " + ending->Describe() +
                                    " before the check's verdict (did the plug-in call exit?)"
                              : ending->Describe();
    return {
        Status::kCrash, message + (where.empty() ? "" : ", in " + where) + calls + reproduce, {}};
}

// The index in checks of the check whose rule it is; npos when not run.
std::size_t HomeOf(const std::vector<const Check*>& checks, int rule) {
    const std::string home = RuleCheck(static_cast<Rule>(rule));
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (home == checks[i]->name) return i;
    }
    // A rule's check may have been left out by --include, --exclude or the level. Callers must
    // test for this value before they use it as an index.
    return std::string::npos;
}

// Whether the checks of the rules that alone failed this one have ended.
bool HomesFinished(const std::vector<const Check*>& checks, const std::vector<bool>& finished,
                   const Result& result) {
    // A result that does not rest on rules alone cannot be changed by Settle, so there is nothing
    // to wait for.
    if (!result.rulesOnly) return true;
    for (int rule = 0; rule < kRules; ++rule) {
        // Rule n is bit n of the mask: a mask of 5 (binary 101) means rules 0 and 2 were broken.
        if ((result.rules & (1u << rule)) == 0) continue;
        const std::size_t home = HomeOf(checks, rule);
        // A check that is not part of the run will never finish; waiting for it would hold up the
        // printing for good.
        if (home != std::string::npos && !finished[home]) return false;
    }
    return true;
}

// One fault, one failure: a check failed only by rules whose own checks
// fail on them in this run passes, naming them.
void Settle(const std::vector<const Check*>& checks, std::vector<Result>& results, std::size_t i) {
    // Works in place on results[i] and reads the results of other checks, so it may be called only
    // once HomesFinished has said yes for this one.
    Result& result = results[i];
    if (!result.rulesOnly) return;
    std::string named;
    for (int rule = 0; rule < kRules; ++rule) {
        const std::uint32_t bit = 1u << rule;
        if ((result.rules & bit) == 0 || RuleCheck(static_cast<Rule>(rule)) == checks[i]->name)
            continue;
        const std::size_t home = HomeOf(checks, rule);
        // One rule not accounted for is enough to let the failure stand: its check was not run,
        // did not fail, or failed without breaking this same rule. A crash there does not count as
        // a failure on the rule. Nothing has been changed yet at this point.
        if (home == std::string::npos || results[home].verdict.status != Status::kFail ||
            (results[home].rules & bit) == 0) {
            return;
        }
        named += (named.empty() ? "" : ", ") + std::string(checks[home]->name);
    }
    // What the check had to say as info stays in front of the new note; its failure message is
    // dropped.
    const std::string info = result.verdict.info;
    result.verdict = Verdict{
        Status::kPass,
        {},
        (info.empty() ? "" : info + "; ") + "broke the rule of " + named + ", which fails on it"};
    result.rulesOnly = false;
}

// Runs up to jobs processes at once in one polling loop: it starts checks, sleeps briefly, looks
// at each board and process, then prints what is ready in the order of checks. Returns 1 when a
// check failed or crashed or the run itself could not be carried out, otherwise 0.
int Validate(const Options& options, const std::vector<const Check*>& checks, unsigned jobs,
             bool onlyFailed, const std::string& json, const std::string& junit) {
    // A folder of this run's own: the process's number makes it unique among
    // the runs at the moment, and a folder left by another is passed over.
    std::error_code error;
    fs::path folder;
    for (unsigned attempt = 0;; ++attempt) {
        folder = fs::temp_directory_path(error) /
                 ("torvasin-validate-" + std::to_string(ProcessNumber()) + "-" +
                  std::to_string(attempt));
        // For a folder that exists already, create_directory returns false without an error, and
        // the next number is tried. A real error ends the search at once, as every further name
        // would likely meet it too.
        if (fs::create_directory(folder, error)) break;
        if (error || attempt == 1000) {
            std::fprintf(stderr, "torvasin-validate: '%s' cannot be made: %s\n",
                         folder.string().c_str(), error ? error.message().c_str() : "it exists");
            return 1;
        }
    }
#if defined(_WIN32)
    // The checks' processes may run at low integrity; their boards and
    // files are here.
    torvasin::host::sandbox::OpenToChildren(folder.string().c_str());
#endif
    Run run{options, {}, 0, torvasin::host::sandbox::Available(!options.sandboxOff)};
    // All slots exist from the start, since processes end in any order and each result is written
    // to its check's own index.
    run.results.resize(checks.size());
    std::vector<bool> finished(checks.size(), false);
    // Everything below this index has been settled and dealt with; the loop ends when it reaches
    // the number of checks.
    std::size_t printed = 0;
    std::size_t next = 0;
    std::vector<Running> running;
    const auto started = std::chrono::steady_clock::now();
    // sandbox.system goes first, alone: a plug-in that breaks the sandbox
    // at load or in every turn fails there once, and is not run again in
    // the other checks' processes (each of which would fail on it too).
    std::size_t gate = checks.size();
    // A gate equal to checks.size() means no gate. It stays so without a sandbox or when
    // sandbox.system is not selected, and all checks may then start at once.
    if (run.sandbox != torvasin::host::sandbox::Kind::kNone) {
        for (std::size_t i = 0; i < checks.size(); ++i) {
            if (std::string(checks[i]->name) == "sandbox.system") gate = i;
        }
    }
    // Kept apart from next because the gate's check starts out of turn: when next comes to its
    // index later, it must be passed over and not run twice.
    std::vector<bool> begun(checks.size(), false);
    while (printed < checks.size()) {
        if (gate < checks.size() && finished[gate]) {
            // Only what the sandbox itself ended (checks/Sandbox.cpp words
            // it so); a crash, a hang or a rule broken is the other checks'
            // to report too.
            const Verdict& seen = run.results[gate].verdict;
            // rfind with position 0 tests whether the message starts with the words. They must
            // stay the same as those of the sandbox check, or the remaining checks are run after
            // all.
            if (seen.status == Status::kFail &&
                (seen.message.rfind("the plug-in called ", 0) == 0 ||
                 seen.message.rfind("the plug-in reached the sandbox's ", 0) == 0)) {
                for (std::size_t i = 0; i < checks.size(); ++i) {
                    if (begun[i]) continue;
                    // Marked as both begun and finished, the skipped checks are never started, yet
                    // the printing below still goes through them in order.
                    begun[i] = finished[i] = true;
                    run.results[i] = {checks[i],
                                      Verdict{Status::kSkip,
                                              "not run: the plug-in broke the sandbox "
                                              "(sandbox.system), which would end this "
                                              "check's process too"},
                                      0};
                }
            }
            // The gate opens whatever the verdict was. If the others were not skipped, they now
            // start up to the limit of jobs.
            gate = checks.size();
        }
        // With the gate shut, only its own check may start, and only once: even with 8 jobs a
        // single process runs until its result is in. Afterwards the limit is the number of jobs.
        while (running.size() < jobs &&
               (gate == checks.size() ? next < checks.size() : !begun[gate])) {
            std::size_t i = next;
            if (gate < checks.size()) {
                i = gate;
            } else {
                while (next < checks.size() && begun[next]) ++next;
                // The checks left may all have begun already, as when the gate's check is the last
                // of the list; the index would then be past the end.
                if (next == checks.size()) break;
                i = next++;
            }
            begun[i] = true;
            Running r{i,          nullptr,
                      nullptr,    (folder / (std::string(checks[i]->name) + ".board")).string(),
                      SteadyMs(), 0,
                      0};
            try {
                // The board is made before the process, which is given its path and needs the file
                // to be there.
                r.board = std::make_unique<MappedBoard>(MappedBoard::Create(r.boardPath));
                // These have to be options main understands, with values it reads back: the seed
                // in hexadecimal, the timeout in seconds (10000 ms goes as "10.000000"), and the
                // number of turns already worked out by FuzzTurns. A new option that matters to
                // checks must be added here too.
                std::vector<std::string> arguments{
                    "--child",        checks[i]->name,
                    "--board",        r.boardPath,
                    "--level",        std::to_string(options.level),
                    "--seed",         SeedArgument(options.seed),
                    "--turns",        std::to_string(options.FuzzTurns()),
                    "--timeout",      std::to_string(options.timeoutMs / 1000.0),
                    "--turn-budget",  std::to_string(options.turnBudgetMs),
                    "--stack-budget", std::to_string(options.stackBudgetKib)};
                if (options.outputFails) arguments.push_back("--output-fails");
                if (options.sandboxOff) arguments.push_back("--no-sandbox");
                // After "--" nothing is read as an option, so a plug-in path that begins with a
                // dash still arrives as the plug-in.
                arguments.insert(arguments.end(), {"--", options.plugin});
                r.process = std::make_unique<Process>(arguments, run.sandbox);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "torvasin-validate: %s\n", e.what());
                return 1;
            }
            // Set again now that the process exists, so that making the board and launching do not
            // count towards its time.
            r.progressMs = r.startMs = SteadyMs();
            running.push_back(std::move(r));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto it = running.begin(); it != running.end();) {
            const Board& board = **it->board;
            const std::uint32_t now = SteadyMs();
            // Folds the signs of life into one number: turn 3 with 40 calls and 2 beats gives 3 *
            // 2^32 + 42. Only a difference from the last value matters, so a counter that starts
            // again from 0 counts as progress as well.
            const std::uint64_t progress =
                Load(board.calls) + Load(board.beats) + (std::uint64_t{Load(board.turn)} << 32);
            if (progress != it->progress) {
                it->progress = progress;
                it->progressMs = now;
            }
            std::string hang;
            const std::uint32_t turn = Load(board.turn);
            if (Load(board.done) == 0) {
                // Signed: the child may have started the turn after now was read.
                const auto turnMs = static_cast<std::int32_t>(now - Load(board.turnStartMs));
                // If the turn began 5 ms after now was read, the unsigned difference would be
                // close to 2^32 and look like a hang; as a signed number it is -5. Outside a turn
                // only the progress rule below applies.
                if (turn != 0 && turnMs > static_cast<std::int32_t>(options.timeoutMs)) {
                    hang = "hung: the turn did not return within " +
                           std::to_string(options.timeoutMs) + " ms";
                } else if (now - it->progressMs >
                           options.timeoutMs + (it->progress == 0 ? kStartMs : 0)) {
                    hang = "hung: no progress for " + std::to_string(options.timeoutMs) + " ms";
                }
            }
            Ending ending;
            const bool ended = it->process->Ended(ending);
            // A process that does not end once its verdict is written (a
            // handler stuck on its way out) is ended: the verdict stands.
            bool stuck = false;
            if (!ended && Load(board.done) != 0) {
                if (it->doneMs == 0) it->doneMs = now | 1;
                stuck = now - it->doneMs > options.timeoutMs;
            }
            // Still running with nothing against it: look again in the next round. Past this point
            // the process has ended, hangs, or is stuck after its verdict.
            if (!ended && hang.empty() && !stuck) {
                ++it;
                continue;
            }
            if (!ended) it->process->Kill();
            const Check& check = *checks[it->index];
            run.results[it->index] = {&check, Conclude(check, board, &ending, hang),
                                      (now - it->startMs) / 1000.0};
            // The rules are taken over only with a verdict from the board. A hang or an early end
            // keeps rulesOnly unset, so Settle cannot turn it into a pass.
            if (Load(board.done) != 0 && hang.empty()) {
                run.results[it->index].rules = board.rules;
                run.results[it->index].rulesOnly = board.rulesOnly != 0;
            }
            finished[it->index] = true;
            // The mapping is let go before the file is removed, since Windows does not delete a
            // file that is still mapped. A failed removal is passed over; remove_all tries again
            // at the end.
            it->board.reset();
            fs::remove(it->boardPath, error);
            it = running.erase(it);
        }
        // Prints only the unbroken run of finished checks: with 0 and 2 finished and 1 still
        // running, only 0 can come out. A result resting on rules also waits for the checks of
        // those rules, which may stand later in the list.
        while (printed < checks.size() && finished[printed] &&
               HomesFinished(checks, finished, run.results[printed])) {
            Settle(checks, run.results, printed);
            const Result& r = run.results[printed++];
            // The index moves on even when the line is held back. With --only-failed just passes
            // are hidden; other verdicts, such as skipped checks, are still shown.
            if (!onlyFailed || r.verdict.status != Status::kPass)
                std::printf("%s\n", Line(r).c_str());
            std::fflush(stdout);
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fs::remove_all(folder, error);
    std::printf("%s\n", Summary(run).c_str());
    std::fflush(stdout);
    int status = 0;
    // Counted after every result has been settled, so a failure that Settle turned into a pass
    // does not make the run fail. Skipped checks leave the status at 0.
    for (const Result& r : run.results) {
        if (r.verdict.status == Status::kFail || r.verdict.status == Status::kCrash) status = 1;
    }
    // The reports come after the summary, so the results are on the screen even if a file cannot
    // be written. That failure makes the status 1 although every check may have passed.
    try {
        if (!json.empty()) WriteWhole(json, Json(run));
        if (!junit.empty()) WriteWhole(junit, Junit(run));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvasin-validate: %s\n", e.what());
        return 1;
    }
    return status;
}

}  // namespace

// Serves both the user's run and the processes Validate starts with --child. Status 2 is for a
// command line or plug-in that cannot be used, 1 for a run with failures. The order of the steps
// matters: listing needs no plug-in, and a child branches off before the plug-in file is examined.
int main(int argc, char** argv) {
    CLI::App app{"torvasin-validate: checks an organism plug-in against the rules a host relies on",
                 "torvasin-validate"};
    Options options;
    // hardware_concurrency may answer 0 when the number is not known; at least one job is needed,
    // or Validate would never start a check.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> include, exclude;
    // The seed is taken as text and parsed later, so that it may be written in hexadecimal and the
    // help shows its default that way.
    std::string seed = SeedArgument(options.seed), reproduce, json, junit, child, board;
    double timeout = 10;
    bool list = false, onlyFailed = false;
    app.add_option("plugin", options.plugin,
                   "The plug-in: a .so natively, a .dll for torvasin-validate.exe");
    app.add_option("--level", options.level, "Strictness 1 to 10; each check starts at a level")
        ->check(CLI::Range(1, 10))
        ->capture_default_str();
    app.add_option("-j,--jobs", jobs, "Checks run at once, each in a process of its own")
        ->check(CLI::Range(1u, 256u))
        ->capture_default_str();
    // Without allow_extra_args(false) a list option takes every value that follows it, and in
    // "--include abi plugin.so" the plug-in would be taken for a second pattern.
    app.add_option(
           "--include", include,
           "Only the checks that match one of these patterns (* and ?; a group name); repeat or "
           "separate with commas")
        ->allow_extra_args(false)
        ->delimiter(',');
    app.add_option("--exclude", exclude, "Leave out the checks that match one of these patterns")
        ->allow_extra_args(false)
        ->delimiter(',');
    app.add_option("--seed", seed, "The seed of the random answers")->capture_default_str();
    app.add_option("--turns", options.turns, "Turns of random answers (default 500 a level)");
    app.add_option("--timeout", timeout,
                   "Seconds a turn may take, and a check may go without progress")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--turn-budget", options.turnBudgetMs,
                   "Milliseconds the median turn may take before resources.time warns")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--stack-budget", options.stackBudgetKib,
                   "KiB of stack a turn's thread may need before process.stack fails")
        ->check(CLI::Range(16u, 1u << 20))
        ->capture_default_str();
    app.add_flag("--output-fails", options.outputFails,
                 "Output on standard output or error in a turn fails process.output, not warns");
    app.add_option("--json", json, "Write the results as JSON to this file");
    app.add_option("--junit", junit, "Write the results as JUnit XML to this file");
    app.add_option("--reproduce", reproduce,
                   "Play the random turn of this seed and print its calls");
    app.add_flag("--only-failed", onlyFailed, "Print only the checks that did not pass");
    bool inProcess = false;
    app.add_flag("--in-process", inProcess,
                 "Run the checks one after another in this process, for a debugger: a crash ends "
                 "the run, and the sandbox is off");
    app.add_flag("--no-sandbox", options.sandboxOff,
                 "Run the checks' processes without the sandbox (docs/sandbox.md)");
    app.add_flag("--list", list, "List the checks with their levels and stop");
    // An empty group keeps these two out of the help; they are meant for the processes Validate
    // starts.
    app.add_option("--child", child)->group("");
    app.add_option("--board", board)->group("");
    try {
        app.parse(argc, argv);
        // Stands inside the try so that a bad seed ends in the last handler. The handlers go from
        // the special to the general: a call for help is also a ParseError, and that is also a
        // std::exception.
        options.seed = ParseSeed(seed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "torvasin-validate: %s\n", e.what());
        return 2;
    } catch (const std::exception&) {
        std::fprintf(stderr, "torvasin-validate: --seed: '%s' is not a number\n", seed.c_str());
        return 2;
    }
    // Seconds to whole milliseconds, as the watching in Validate needs them: 2.5 becomes 2500.
    options.timeoutMs = static_cast<std::uint32_t>(timeout * 1000);
    if (list) {
        for (const Check& check : AllChecks())
            std::printf("%2d  %-22s %s\n", check.level, check.name, check.what);
        return 0;
    }
    if (options.plugin.empty()) {
        std::fprintf(stderr, "torvasin-validate: no plug-in given (torvasin-validate --help)\n");
        return 2;
    }
    if (!child.empty()) RunChild(options, child, board);
    std::error_code error;
    // A problem with the name is reported first; otherwise the path must lead to a regular file.
    // The overload with an error code does not throw, so a missing file simply gives "is not a
    // file".
    if (const std::string problem = torvasin::host::PluginFileProblem(options.plugin);
        !problem.empty() || !fs::is_regular_file(options.plugin, error)) {
        std::fprintf(stderr, "torvasin-validate: plug-in '%s' %s\n", options.plugin.c_str(),
                     problem.empty() ? "is not a file" : problem.c_str());
        return 2;
    }
    // A script is not a library and is let through without that test. For the rest, an empty
    // optional means there is nothing to object to.
    if (const auto what = torvasin::host::IsScript(options.plugin)
                              ? std::nullopt
                              : torvasin::host::NotALibraryHere(options.plugin)) {
        std::fprintf(stderr, "torvasin-validate: plug-in '%s' is %s\n", options.plugin.c_str(),
                     what->c_str());
        return 2;
    }
    // Branches off before any check is chosen, so --include and --exclude have no effect on a
    // replay.
    if (!reproduce.empty()) {
        try {
            return Reproduce(options, ParseSeed(reproduce));
        } catch (const std::exception&) {
            std::fprintf(stderr, "torvasin-validate: --reproduce: '%s' is not a number\n",
                         reproduce.c_str());
            return 2;
        }
    }
    std::vector<const Check*> checks;
    for (const Check& check : AllChecks()) {
        // The level is applied before the patterns: a check of level 5 stays out at --level 4 even
        // if --include names it. Where both patterns match, --exclude wins.
        if (check.level > options.level) continue;
        if (!include.empty() && !Matches(include, check.name)) continue;
        if (Matches(exclude, check.name)) continue;
        // Only addresses are kept, and they are used until the end of the run, so AllChecks must
        // hand out objects that live that long.
        checks.push_back(&check);
    }
    if (checks.empty()) {
        std::fprintf(stderr, "torvasin-validate: no check is selected\n");
        return 2;
    }
    if (inProcess) {
        options.sandboxOff = true;
        std::fprintf(stderr, "torvasin-validate: --in-process: the sandbox is off\n");
        int status = 0;
        for (const Check* check : checks) {
            // All checks share one process here, so what was recorded during the one before must
            // be cleared first, or it would be held against the next.
            ClearViolations();
            // Results are printed as they come and do not go through Settle. The time is given as
            // 0, as it is not measured here.
            const Result result{check, WithRulesBroken(*check, check->run(options)), 0};
            if (!onlyFailed || result.verdict.status != Status::kPass)
                std::printf("%s\n", Line(result).c_str());
            std::fflush(stdout);
            if (result.verdict.status == Status::kFail || result.verdict.status == Status::kCrash)
                status = 1;
        }
        return status;
    }
    return Validate(options, checks, jobs, onlyFailed, json, junit);
}
