/*
 * Describes the command line to CLI11, then checks and converts what it set. AddOptions binds each
 * option to a field of Options or TurnTexts, parsing fills them, and Validate must follow, because
 * a turn, a worker's run or a kind's name can be judged only once the ticks, kinds and runs are
 * known. The form checks attached in AddOptions are what lets Validate unpack the texts of --trace
 * and --fail-call without testing them again. ReportingFailures turns a BadInput from Validate, or
 * another exception of the body it runs, into a line of error and an exit status.
 */
#include "program/Options.h"

#include <algorithm>
#include <limits>
#include <new>
#include <sstream>

#include "Library.h"
#include "outputs/OrganismStats.h"
#include "outputs/Viewer.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Memory.h"

namespace torvasin::arena {
namespace {

// "3:17" or "3:17:40": count whole numbers from 1, separated by colons.
std::optional<std::vector<std::uint64_t>> TurnNumbers(const std::string& text, std::size_t count) {
    // Each pass takes the piece up to the next colon or the end of the text: "3:17" gives 3 from
    // positions 0 to 1, then 17 from 2 to 4, where the loop stops. An empty text skips the loop
    // and is refused by the count.
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (std::size_t end = 0; end != text.size(); start = end + 1) {
        end = std::min(text.find(':', start), text.size());
        const std::optional<std::uint64_t> number =
            WholeNumber(std::string_view(text).substr(start, end - start));
        if (!number || *number == 0) return std::nullopt;
        numbers.push_back(*number);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

// The lambda copies count and form, since CLI11 keeps the validator and calls it at parse time,
// long after this function has returned. An empty string means the text is accepted; any other is
// the error shown.
CLI::Validator TurnForm(std::size_t count, const std::string& form) {
    return CLI::Validator(
        [count, form](std::string& text) -> std::string {
            if (TurnNumbers(text, count)) return {};
            return "expected " + form + ", numbers from 1, got '" + text + "'";
        },
        "", form);
}

// "10:5" or "10-20:5": a tick or a range of ticks, then an organism, each a
// count from 1.
struct TraceText {
    std::uint64_t from = 1;
    std::uint64_t to = 1;
    std::uint64_t organism = 1;
};
// "10-20:5" splits at the colon into "10-20" and "5", then at the dash into 10 and 20. Without a
// dash the whole of the ticks is the start and the end is the same, so "10:5" is 10 to 10. A range
// that runs backwards passes here and is refused by Validate.
std::optional<TraceText> TraceNumbers(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string ticks = text.substr(0, colon);
    const std::size_t dash = ticks.find('-');
    const std::optional<std::vector<std::uint64_t>> organism =
        TurnNumbers(text.substr(colon + 1), 1);
    const std::optional<std::vector<std::uint64_t>> from = TurnNumbers(ticks.substr(0, dash), 1);
    const std::optional<std::vector<std::uint64_t>> to =
        dash == std::string::npos ? from : TurnNumbers(ticks.substr(dash + 1), 1);
    if (!organism || !from || !to) return std::nullopt;
    return TraceText{(*from)[0], (*to)[0], (*organism)[0]};
}

CLI::Validator TraceForm() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (TraceNumbers(text)) return {};
            return "expected TICK:ORGANISM or FROM-TO:ORGANISM, numbers from 1, got '" + text + "'";
        },
        "", "TICK[-TICK]:ORGANISM");
}

// Reads the tick from numbers[0] and the organism from numbers[1], so at least two are needed; a
// third, the call of --fail-call, is left to the caller. The text is there for the error message
// alone.
TurnId CheckTurn(const std::string& option, const std::vector<std::uint64_t>& numbers,
                 const Options& options, const std::string& text) {
    const std::uint64_t organisms = static_cast<std::uint64_t>(options.world.kinds) *
                                    static_cast<std::uint64_t>(options.world.perKind);
    if (numbers[0] > static_cast<std::uint64_t>(options.ticks)) {
        throw BadInput(option + ": tick " + std::to_string(numbers[0]) + " in '" + text +
                       "' is beyond the last tick, " + std::to_string(options.ticks));
    }
    if (numbers[1] > organisms) {
        throw BadInput(option + ": organism " + std::to_string(numbers[1]) + " in '" + text +
                       "' is beyond the last organism, " + std::to_string(organisms));
    }
    // Ticks stay counted from 1 but organisms become an index from 0: "3:17" is tick 3, organism
    // 16. The subtraction cannot wrap, as TurnNumbers refuses 0.
    return {static_cast<std::int64_t>(numbers[0]), static_cast<std::size_t>(numbers[1] - 1)};
}

}  // namespace

// CLI11 keeps references to the fields, so options and turns must outlive the parse.
void AddOptions(CLI::App& app, Options& options, TurnTexts& turns) {
    app.set_version_flag("--version", Version(), "Print the version and exit");
    AddWorldOptions(app, options.world, options.ticks, WorldUser::kRun);
    app.add_option(
           "--plugin", options.plugin,
           "Plug-in library (default: " + host::BesideProgram(host::LibraryFile("Torvasin")) + ")")
        ->check(NotEmpty());
    // svg has a default, so its text cannot tell whether the option was given; svgNamed records
    // that for the check against --no-svg.
    app.add_option("--svg", options.svg, "Picture of the run")
        ->check(NotEmpty())
        ->each([&options](const std::string&) { options.svgNamed = true; })
        ->capture_default_str();
    app.add_flag("--no-svg", options.noSvg, "Write no picture");
    app.add_option("--summary", options.summary,
                   "Also write the summary to this file ('-': standard output only; a .csv file "
                   "gets it as a table, a row per run and kind)")
        ->check(NotEmpty());
    // Kept as text, because which names are valid depends on the number of kinds, which may come
    // later on the command line.
    AddValueOption(app, "--kind", options.kindOptions,
                   "One kind's own library, NAME=PATH (Amber=a.so); kinds not named use --plugin",
                   "NAME=PATH");
    AddNumberOption(app, "--runs", options.runs, "Runs, with seeds --seed, --seed + 1, ...", 1,
                    kMaxRuns);
    app.add_option("--stats", options.stats,
                   "Per-tick statistics, CSV (JSON Lines for .jsonl; '-': standard output)")
        ->check(NotEmpty());
    app.add_option("--html", options.html, "Replay page of the run, to open in a browser")
        ->check(NotEmpty());
    app.add_option("--trace", turns.trace,
                   "Print every host call of one organism's turns in a tick or a range of ticks "
                   "(10-20:5); may be given more than once")
        ->check(TraceForm())
        ->type_name("TICK[-TICK]:ORGANISM");
    app.add_option("--fail-call", turns.fail,
                   "Raise the arena's own failure at one call of one turn")
        ->check(TurnForm(3, "TICK:ORGANISM:CALL"))
        ->type_name("TICK:ORGANISM:CALL");
    app.add_flag("--quiet,-q", options.quiet,
                 "No progress line and no line per failed turn; the summary is still printed");
    app.add_option("--stats-organisms", options.statsOrganisms,
                   "Per-organism statistics: a row per living organism and tick, CSV (JSON Lines "
                   "for .jsonl); at most " +
                       std::to_string(kMaxOrganismRows) + " rows")
        ->check(NotEmpty());
    app.add_flag("--stats-organisms-memory", options.statsOrganismsMemory,
                 "Add the 16 memory cells to the rows of --stats-organisms");
    AddNumberOption(app, "--jobs", options.jobs, "Processes that run a batch's runs at once", 1,
                    kMaxJobs);
    app.add_flag("--keep-finished", options.keepFinished,
                 "When a batch is interrupted, write the runs that finished and say so in the "
                 "files, instead of leaving them as they were");
    // How a batch in processes starts each of them; not for people.
    AddSandboxOptions(app, options.sandbox);
    // An empty group keeps an option out of the help. This one has no form check, so Validate must
    // test its text in full.
    app.add_option("--batch-worker", turns.worker)->group("");
    // How the Python module has a run hand back its tables; not for people.
    app.add_option("--table-descriptor", turns.tables)->group("");
}

// Throws at the first problem found, which can leave options partly filled. It appends to
// options.trace, so it is to be called once for a set of options.
void Validate(Options& options, const TurnTexts& turns) {
    const std::vector<std::string>& traces = turns.trace;
    const std::string& fail = turns.fail;
    const std::string& worker = turns.worker;
    const std::int64_t organisms = std::int64_t{options.world.kinds} * options.world.perKind;
    CheckWorld(options.world, !options.noSvg, !options.html.empty());
    if (!options.html.empty() && organisms > viewer::kMaxPageOrganisms) {
        throw BadInput("--html: the replay holds at most " +
                       std::to_string(viewer::kMaxPageOrganisms) + " organisms, and this run has " +
                       std::to_string(organisms));
    }
    for (const std::string& trace : traces) {
        const TraceText range = *TraceNumbers(trace);
        if (range.from > range.to) {
            throw BadInput("--trace: the range '" + trace + "' ends before it starts");
        }
        // Called for its check alone. The end of the range would fail as well, but this way the
        // message names the first tick out of bounds: with 5 ticks, "10-20:5" reports tick 10.
        CheckTurn("--trace", {range.from, range.organism}, options, trace);
        const TurnId last = CheckTurn("--trace", {range.to, range.organism}, options, trace);
        // "10-20:5" is stored as ticks 10 to 20 of organism 4.
        options.trace.push_back({static_cast<std::int64_t>(range.from), last.tick, last.organism});
    }
    if (options.statsOrganismsMemory && options.statsOrganisms.empty()) {
        throw BadInput("--stats-organisms-memory adds columns to --stats-organisms; give that too");
    }
    if (!options.statsOrganisms.empty()) {
        // At most organisms x ticks x runs rows, each factor at most 4e6,
        // 1e6 and 1e3: no overflow.
        const std::int64_t rows = organisms * options.ticks * options.runs;
        // The product is the most there can be, since dead organisms get no row: 200 organisms,
        // 200 ticks and 1 run count as 40000.
        if (rows > kMaxOrganismRows) {
            throw BadInput("--stats-organisms: " + std::to_string(organisms) + " organisms x " +
                           std::to_string(options.ticks) + " ticks x " +
                           std::to_string(options.runs) + " runs can be " + std::to_string(rows) +
                           " rows, more than the " + std::to_string(kMaxOrganismRows) +
                           " the file takes");
        }
    }
    if (!worker.empty()) {
        // "R:PARENT:FOLDER", from the batch that started this process.
        const std::size_t colon = worker.find(':');
        // Only the first two colons separate, so a folder may hold colons of its own, as a Windows
        // path does: "3:4120:C:\t" gives run 3, parent 4120 and folder "C:\t". With no first
        // colon, second is npos too and is refused below.
        const std::size_t second = colon == std::string::npos ? colon : worker.find(':', colon + 1);
        const std::optional<std::vector<std::uint64_t>> numbers =
            TurnNumbers(worker.substr(0, second), 2);
        if (second == std::string::npos || !numbers ||
            (*numbers)[0] > static_cast<std::uint64_t>(options.runs) ||
            (*numbers)[1] > static_cast<std::uint64_t>(INT32_MAX)) {
            throw BadInput("--batch-worker: expected RUN:PARENT:FOLDER, got '" + worker + "'");
        }
        // At least 1, as TurnNumbers refuses 0, so a worker differs from the default of 0.
        options.workerRun = static_cast<std::int64_t>((*numbers)[0]);
        options.workerParent = static_cast<std::int64_t>((*numbers)[1]);
        options.workerFolder = worker.substr(second + 1);
    }
    if (!fail.empty()) {
        const std::vector<std::uint64_t> numbers = *TurnNumbers(fail, 3);
        // Without this bound the cast below would drop the high bits, and call 4294967297 would
        // become call 1.
        if (numbers[2] > 0xFFFFFFFFu) {
            throw BadInput("--fail-call: call " + std::to_string(numbers[2]) + " is too large");
        }
        options.fail = InjectedFailure{CheckTurn("--fail-call", numbers, options, fail),
                                       static_cast<std::uint32_t>(numbers[2])};
    }
    if (options.noSvg && options.svgNamed) {
        throw BadInput("--svg and --no-svg cannot both be given");
    }
    if (options.stats == "-" && options.summary == "-") {
        throw BadInput("--stats and --summary cannot both go to standard output ('-')");
    }
    // Compares with the room left above the seed, because adding first could wrap round. With a
    // seed one below the largest, 2 runs pass (1 is not more than 1) and 3 are refused.
    if (static_cast<std::uint64_t>(options.runs - 1) >
        std::numeric_limits<std::uint64_t>::max() - options.world.seed) {
        throw BadInput("--runs: " + std::to_string(options.runs) + " runs from seed " +
                       std::to_string(options.world.seed) + " go past the last seed, " +
                       std::to_string(std::numeric_limits<std::uint64_t>::max()));
    }
    // Done even when no --kind is given, since KindLibraries takes one kind from each entry. An
    // empty entry means the kind falls back to --plugin or to the library beside the program.
    options.kindLibrary.assign(static_cast<std::size_t>(options.world.kinds), "");
    for (const std::string& given : options.kindOptions) {
        const std::size_t equals = given.find('=');
        // The first '=' separates, so the path may hold more of them. "=a.so" and "Amber=" are
        // refused; an empty path would look like a kind that was not named.
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size()) {
            throw BadInput("--kind: expected NAME=PATH, got '" + given + "'");
        }
        const std::string name = given.substr(0, equals);
        int kind = 0;
        while (kind < options.world.kinds && name != KindName(kind)) ++kind;
        // The search ran past the last kind, so no name matched.
        if (kind == options.world.kinds) {
            std::string names;
            for (int k = 0; k < options.world.kinds; ++k) {
                names += (k == 0 ? "" : ", ") + std::string(KindName(k));
            }
            throw BadInput("--kind: '" + name + "' is not a kind of this run (" + names +
                           "; --kinds sets how many)");
        }
        std::string& library = options.kindLibrary[static_cast<std::size_t>(kind)];
        // Entries start empty and an accepted path never is, so text here means an earlier --kind
        // named this kind.
        if (!library.empty()) throw BadInput("--kind: " + name + " is given twice");
        library = given.substr(equals + 1);
    }
}

std::string Heading(const Options& options, std::optional<std::uint64_t> seed) {
    std::ostringstream out;
    out << kProgram << ": " << options.world.width << 'x' << options.world.height << " grid, "
        << options.world.kinds << " kinds x " << options.world.perKind << " organisms, "
        << options.ticks << " ticks, ";
    // A seed that is passed in wins even for a batch, which gives the heading of one of its runs.
    if (seed || options.runs == 1) {
        out << "seed " << seed.value_or(options.world.seed);
    } else {
        // The last seed cannot wrap round once Validate has accepted the options.
        out << options.runs << " runs, seeds " << options.world.seed << " to "
            << options.world.seed + static_cast<std::uint64_t>(options.runs - 1);
    }
    return out.str();
}

// The order of the handlers matters: BadInput and bad_alloc both derive from std::exception, so
// the general handler has to come last or bad input would get the status of a failure. Something
// thrown that is not a std::exception passes through to the caller.
int ReportingFailures(std::ostream& err, const std::function<int()>& body) {
    try {
        return body();
    } catch (const BadInput& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    } catch (const std::bad_alloc&) {
        // A fixed text, so no string has to be built when memory has just run out.
        err << kProgram << ": out of memory\n";
        return kExitFailed;
    } catch (const std::exception& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitFailed;
    }
}

}  // namespace torvasin::arena
