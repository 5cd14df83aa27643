/*
 * Turns the command line into checked options, plays one or more seeded runs of plug-in organisms
 * on a grid, and writes the picture, statistics, replay page and summaries. Main lets the parser
 * check the form of the options, Validate checks them against each other and fills the derived
 * ones, and Run does the work. Run loads the libraries, creates the output files, then plays the
 * runs here, plays a single run as a worker, or hands the batch to worker processes and joins the
 * parts they leave. Console output passes through ClearingBuffer, which shares the Progress line
 * with the tick loop. Output files are finished and then committed at the end, so an interrupted
 * or failed run returns before committing them.
 */
#include "Arena.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "CommandLine.h"
#include "Jobs.h"
#include "Library.h"
#include "OrganismStats.h"
#include "OutputFile.h"
#include "Picture.h"
#include "RunCommand.h"
#include "Stats.h"
#include "Summary.h"
#include "SummaryTable.h"
#include "Viewer.h"

namespace torvasin::arena {
namespace {

constexpr const char* kProgram = "torvasin-arena";

// Bad input, told in one line.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "3:17" or "3:17:40": count whole numbers from 1, separated by colons.
std::optional<std::vector<std::uint64_t>> TurnNumbers(const std::string& text, std::size_t count) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    // Stops once a piece has ended at the end of the text. "3:17" gives the pieces [0,1) and
    // [2,4), and end == 4 ends the loop. A trailing colon, as in "3:", still yields a last, empty
    // piece for WholeNumber to judge, while an empty text yields no piece and fails the count
    // check below.
    for (std::size_t end = 0; end != text.size(); start = end + 1) {
        end = std::min(text.find(':', start), text.size());
        const std::optional<std::uint64_t> number =
            WholeNumber(std::string_view(text).substr(start, end - start));
        // Zero is refused here because ticks, organisms, calls and runs all count from 1.
        // CheckTurn relies on it when it subtracts 1 from an organism.
        if (!number || *number == 0) return std::nullopt;
        numbers.push_back(*number);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

// In CLI11 a validator returns an empty string to accept the text and a message to refuse it. Only
// the form is checked here; the limits depend on other options, which may come later on the
// command line.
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
// Splits at the first colon, then splits the tick part at its first dash. "10-20:5" gives {10, 20,
// 5}, and "10:5" gives {10, 10, 5}. It does not compare the two ends; Validate refuses a range
// that runs backwards.
std::optional<TraceText> TraceNumbers(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string ticks = text.substr(0, colon);
    const std::size_t dash = ticks.find('-');
    const std::optional<std::vector<std::uint64_t>> organism =
        TurnNumbers(text.substr(colon + 1), 1);
    // Without a dash, substr(0, npos) is the whole tick text, so one tick serves as both ends of
    // the range.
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

// Checks the upper limits only, since the numbers come from TurnNumbers and are at least 1. The
// first is the tick and the second the organism; a third, the call of --fail-call, is ignored
// here. The text is the option's value as typed, for the message.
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
    // The tick stays counted from 1, but the organism becomes an index from 0, so "10:5" is tick
    // 10 and index 4. Code that reads a TurnId must not subtract again.
    return {static_cast<std::int64_t>(numbers[0]), static_cast<std::size_t>(numbers[1] - 1)};
}

// Runs after the parser has accepted each option by itself, and throws BadInput at the first
// conflict between them. It also fills options.trace, fail, workerRun, workerFolder and
// kindLibrary, which Run reads, so Run must not be called before it.
void Validate(Options& options, const std::vector<std::string>& traces, const std::string& fail,
              const std::string& worker) {
    const std::int64_t cells = std::int64_t{options.world.width} * options.world.height;
    const std::int64_t organisms = std::int64_t{options.world.kinds} * options.world.perKind;
    if (organisms > cells) {
        throw BadInput(std::to_string(organisms) + " organisms do not fit on a " +
                       std::to_string(options.world.width) + "x" +
                       std::to_string(options.world.height) + " grid");
    }
    if (!options.html.empty() && organisms > viewer::kMaxOrganisms) {
        throw BadInput("--html: the replay holds at most " + std::to_string(viewer::kMaxOrganisms) +
                       " organisms, and this run has " + std::to_string(organisms));
    }
    for (const std::string& trace : traces) {
        // Dereferenced without a test because TraceForm already accepted the same text through the
        // same function. The --fail-call value below relies on TurnForm in the same way.
        const TraceText range = *TraceNumbers(trace);
        if (range.from > range.to) {
            throw BadInput("--trace: the range '" + trace + "' ends before it starts");
        }
        // Only the check matters here, so the result is dropped. Testing the start first makes the
        // message name it: with 20 ticks, "30-40:5" is reported for tick 30, not 40.
        CheckTurn("--trace", {range.from, range.organism}, options, trace);
        const TurnId last = CheckTurn("--trace", {range.to, range.organism}, options, trace);
        options.trace.push_back({static_cast<std::int64_t>(range.from), last.tick, last.organism});
    }
    if (!options.statsOrganisms.empty()) {
        if (options.statsOrganisms == "-") {
            throw BadInput(
                "--stats-organisms: the per-organism statistics cannot go to standard output "
                "('-'); name a file");
        }
        // At most organisms x ticks x runs rows, each factor at most 4e6,
        // 1e6 and 1e3: no overflow.
        const std::int64_t rows = organisms * options.ticks * options.runs;
        if (rows > kMaxOrganismRows) {
            throw BadInput("--stats-organisms: " + std::to_string(organisms) + " organisms x " +
                           std::to_string(options.ticks) + " ticks x " +
                           std::to_string(options.runs) + " runs can be " + std::to_string(rows) +
                           " rows, more than the " + std::to_string(kMaxOrganismRows) +
                           " the file takes");
        }
    }
    if (!worker.empty()) {
        // "R:FOLDER", from the batch that started this process.
        const std::size_t colon = worker.find(':');
        // Without a colon this reads the whole text as the run number; the test for npos below
        // then refuses it even if it is a valid number.
        const std::optional<std::vector<std::uint64_t>> run =
            TurnNumbers(worker.substr(0, colon), 1);
        if (colon == std::string::npos || !run ||
            (*run)[0] > static_cast<std::uint64_t>(options.runs)) {
            throw BadInput("--batch-worker: expected RUN:FOLDER, got '" + worker + "'");
        }
        options.workerRun = static_cast<std::int64_t>((*run)[0]);
        // Only the first colon separates, so a folder may contain more of them: "3:C:/parts" is
        // run 3 in "C:/parts". A workerRun above 0 is what marks this process as a worker in Run.
        options.workerFolder = worker.substr(colon + 1);
    }
    if (!fail.empty()) {
        const std::vector<std::uint64_t> numbers = *TurnNumbers(fail, 3);
        // The call number is stored in 32 bits, so a larger one would be cut to a different call
        // by the cast below.
        if (numbers[2] > 0xFFFFFFFFu) {
            throw BadInput("--fail-call: call " + std::to_string(numbers[2]) + " is too large");
        }
        options.fail = InjectedFailure{CheckTurn("--fail-call", numbers, options, fail),
                                       static_cast<std::uint32_t>(numbers[2])};
    }
    if (!options.noSvg && options.svg == "-") {
        throw BadInput("--svg: the picture cannot go to standard output ('-'); name a file");
    }
    if (options.html == "-") {
        throw BadInput("--html: the replay page cannot go to standard output ('-'); name a file");
    }
    // These are the two outputs that accept '-', and sharing one stream would mix statistics rows
    // with the summary text.
    if (options.stats == "-" && options.summary == "-") {
        throw BadInput("--stats and --summary cannot both go to standard output ('-')");
    }
    // Compares by subtraction because seed + runs - 1 could wrap around. With a seed one below the
    // maximum, 2 runs pass (1 > 1 is false) and 3 runs are refused (2 > 1). Run and Heading add to
    // the seed without checking again.
    if (static_cast<std::uint64_t>(options.runs - 1) >
        std::numeric_limits<std::uint64_t>::max() - options.world.seed) {
        throw BadInput("--runs: " + std::to_string(options.runs) + " runs from seed " +
                       std::to_string(options.world.seed) + " go past the last seed, " +
                       std::to_string(std::numeric_limits<std::uint64_t>::max()));
    }
    // One slot per kind, in the order of the kind numbers. An empty slot means that --kind did not
    // name the kind, and KindLibraries then falls back to --plugin or the default library.
    options.kindLibrary.assign(static_cast<std::size_t>(options.world.kinds), "");
    for (const std::string& given : options.kindOptions) {
        // The first '=' ends the name, so the path itself may contain '='. An empty name or an
        // empty path is refused.
        const std::size_t equals = given.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size()) {
            throw BadInput("--kind: expected NAME=PATH, got '" + given + "'");
        }
        const std::string name = given.substr(0, equals);
        int kind = 0;
        while (kind < options.world.kinds && name != KindName(kind)) ++kind;
        if (kind == options.world.kinds) {
            std::string names;
            for (int k = 0; k < options.world.kinds; ++k) {
                names += (k == 0 ? "" : ", ") + std::string(KindName(k));
            }
            throw BadInput("--kind: '" + name + "' is not a kind of this run (" + names +
                           "; --kinds sets how many)");
        }
        std::string& library = options.kindLibrary[static_cast<std::size_t>(kind)];
        // A path stored here is never empty, so a filled slot can only come from an earlier --kind
        // for the same name.
        if (!library.empty()) throw BadInput("--kind: " + name + " is given twice");
        library = given.substr(equals + 1);
    }
}

// The libraries of a run: each file loaded once, however many kinds it
// drives, and what each kind is driven by.
class Libraries {
public:
    // Loads and checks every library the kinds name; throws host::LoadError.
    explicit Libraries(const std::vector<KindLibrary>& kinds) {
        // Paths are compared with SameFile, not as strings. Kinds driven by a.so, b.so and a.so
        // load two libraries and give ofKind_ = {0, 1, 0}.
        for (const KindLibrary& kind : kinds) {
            std::size_t at = 0;
            while (at < paths_.size() && !SameFile(paths_[at], kind.path)) ++at;
            if (at == paths_.size()) {
                paths_.push_back(kind.path);
                loaded_.push_back(host::LoadPlugin(kind.path, "the arena"));
            }
            ofKind_.push_back(at);
        }
    }
    // Per kind, its library's OrgRun.
    std::vector<OrgRunFn> Runs() const {
        // Builds the list anew at each call, one entry per kind, with repeats where kinds share a
        // library. Pointers from before a Reload must not be kept, because the module may come
        // back at another address; Run asks again for each run.
        std::vector<OrgRunFn> runs;
        for (const std::size_t at : ofKind_) runs.push_back(loaded_[at]->Run());
        return runs;
    }
    // Counts distinct libraries, not kinds. Run names libraries in the outputs only when this is
    // above 1.
    std::size_t Count() const { return loaded_.size(); }
    // Unloads every library and loads it again, so that each module starts
    // afresh (its random sequence from the start); throws host::LoadError
    // or std::runtime_error.
    void Reload() {
        // All are unloaded before any is loaded again, so that no library still in memory can keep
        // alive a module that another one shares with it.
        for (const auto& library : loaded_) library->Unload();
        for (const auto& library : loaded_) {
            library->Load();
            if (library->Run() == nullptr) {
                throw std::runtime_error("plug-in '" + library->Path() +
                                         "' no longer exports OrgRun");
            }
        }
    }

private:
    // Parallel to loaded_: the same index gives a library and the path it was first named by. The
    // order does not change after construction, which keeps the indexes in ofKind_ valid.
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<host::Library>> loaded_;
    // Per kind, the index of its library in loaded_.
    std::vector<std::size_t> ofKind_;
};

// "torvasin-arena: tick T of N (P%)" on the terminal ("run R of M, tick T
// of N (P%)" in a batch, P over the whole batch), redrawn when the
// percentage changes, and cleared before anything else is written there.
class Progress {
public:
    Progress(std::ostream* terminal, std::ostream& out, std::int64_t ticks, std::int64_t runs)
        : terminal_(terminal), out_(out), ticks_(ticks), runs_(runs) {}
    void Show(std::int64_t run, std::int64_t tick) {
        if (terminal_ == nullptr) return;
        // Counts the ticks of the finished runs plus those of this one. With 4 runs of 200 ticks,
        // tick 100 of run 2 gives (200 + 100) * 100 / 800 = 37. The division rounds down, so 100
        // appears only at the last tick of the last run.
        const std::int64_t percent = ((run - 1) * ticks_ + tick) * 100 / (ticks_ * runs_);
        if (percent == shown_) return;
        out_.flush();  // what was written before the line comes before it
        shown_ = percent;
        *terminal_ << "\r" << kProgram << ": ";
        if (runs_ > 1) *terminal_ << "run " << run << " of " << runs_ << ", ";
        *terminal_ << "tick " << tick << " of " << ticks_ << " (" << percent << "%)" << std::flush;
    }
    // A batch in processes: "F of N runs finished (P%)".
    void ShowFinished(std::int64_t finished) {
        // Unlike Show, this redraws at each call, because the count of finished runs can change
        // while the percentage stays the same.
        if (terminal_ == nullptr) return;
        out_.flush();
        shown_ = finished * 100 / runs_;
        *terminal_ << "\r\033[K" << kProgram << ": " << finished << " of " << runs_
                   << " runs finished (" << shown_ << "%)" << std::flush;
    }
    void Clear() {
        // A negative shown_ means that no line is on the screen. Without a terminal it stays
        // negative, so the null pointer is not reached below.
        if (shown_ < 0) return;
        shown_ = -1;
        *terminal_ << "\r\033[K" << std::flush;
    }

private:
    // Null when no progress is wanted; the Show functions then do nothing.
    std::ostream* terminal_;
    std::ostream& out_;
    std::int64_t ticks_;
    std::int64_t runs_;
    // The percentage on the screen, or -1 for none. Going back to -1 in Clear makes the next Show
    // draw again even at the same percentage.
    std::int64_t shown_ = -1;
};

// Passes everything on to another stream, clearing the progress line first.
class ClearingBuffer final : public std::streambuf {
public:
    // Sets up no buffer of its own, so each character written reaches overflow or xsputn at once
    // and the progress line is gone before the text arrives. The target stream and the Progress
    // must outlive this object.
    ClearingBuffer(std::ostream& target, Progress& progress)
        : target_(*target.rdbuf()), progress_(progress) {}

protected:
    int_type overflow(int_type c) override {
        // A call with eof carries no character. It must report success without writing, and
        // not_eof gives a value that is not taken for a failure.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        progress_.Clear();
        return target_.sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        progress_.Clear();
        return target_.sputn(data, size);
    }
    // Flushing passes through without clearing, since it adds no new text.
    int sync() override { return target_.pubsync(); }

private:
    std::streambuf& target_;
    Progress& progress_;
};

// The output files of a run, each created only after every input was
// checked, and committed together at the end.
struct Outputs {
    std::unique_ptr<OutputFile> svg;
    std::unique_ptr<OutputFile> summary;
    std::unique_ptr<OutputFile> stats;
    std::unique_ptr<OutputFile> html;
    std::unique_ptr<OutputFile> organisms;
    std::unique_ptr<OutputFile> result;  // a worker's RunResult

    template <typename Each>
    void ForEach(Each each) {
        // Files that were not asked for are null and are skipped. The result comes last, so a
        // worker commits it after its other parts.
        for (const auto* file : {&svg, &summary, &stats, &html, &organisms, &result}) {
            if (*file != nullptr) each(**file);
        }
    }
};

// A worker's result, as the batch reads it back: the seed, then the living
// and the failed turns of each kind.
std::string ResultText(const RunResult& result) {
    // For seed 42 with 10 and 7 alive and 0 and 3 failed, the text is "42", "10 7 " and "0 3 " on
    // three lines. ParseResult depends on this order and on both lists having one value per kind.
    std::string text = std::to_string(result.seed);
    for (const auto* values : {&result.aliveByKind, &result.failedByKind}) {
        text += '\n';
        for (const std::int64_t value : *values) text += std::to_string(value) + ' ';
    }
    return text + '\n';
}
RunResult ParseResult(const std::string& text, std::size_t kinds) {
    std::istringstream in(text);
    RunResult result;
    in >> result.seed;
    // The text does not say how many kinds there are, so the caller's count decides where the
    // living end and the failed turns begin.
    result.aliveByKind.resize(kinds);
    result.failedByKind.resize(kinds);
    for (std::int64_t& value : result.aliveByKind) in >> value;
    for (std::int64_t& value : result.failedByKind) in >> value;
    // One test is enough for all the reads, because a stream that has failed once stays failed. A
    // short or garbled text therefore ends here.
    if (!in) throw std::runtime_error("a worker of the batch left no result");
    return result;
}

// A part a worker left, whole; throws OutputError when it cannot be read.
std::string ReadPart(const std::string& path) {
    // Binary mode keeps line endings as the worker wrote them, where text mode would translate
    // them on some platforms.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that is open but empty is a valid part and gives an empty string; a run without error
    // output may leave one.
    if (in.bad() || !in.is_open()) throw OutputError("cannot read '" + path + "'");
    return text;
}

// What drives each kind: the path given with --kind, else --plugin's, else
// the library beside the program; and the name the outputs give it.
std::vector<KindLibrary> KindLibraries(const Options& options) {
    std::vector<KindLibrary> kinds;
    // While an entry is being built, kinds.size() is still the number of the kind at hand, which
    // is how the --kind label gets its name.
    for (const std::string& named : options.kindLibrary) {
        if (!named.empty()) {
            kinds.push_back(
                {named, named, "--kind " + std::string(KindName(static_cast<int>(kinds.size())))});
        } else if (!options.plugin.empty()) {
            kinds.push_back({options.plugin, options.plugin, "--plugin"});
        } else {
            kinds.push_back(
                {host::BesideProgram(host::LibraryFile("Torvasin")), "Torvasin", "--plugin"});
        }
    }
    return kinds;
}

// Returns the exit status. BadInput is thrown for libraries or files that fail before the first
// run starts; an OutputError after that is printed and returned as kExitFailed, and other
// exceptions are left to Main.
int Run(const Options& options, const Console& console) {
    const std::vector<KindLibrary> kinds = KindLibraries(options);
    // A worker of a batch in processes plays one run and leaves its parts
    // in the batch's folder; the batch writes the files the options name.
    const std::int64_t workerRun = options.workerRun;
    const bool worker = workerRun > 0;
    // A worker receives the batch's --jobs and --runs as well, so without the first test it would
    // start workers of its own. One job or one run is played in this process.
    const bool inProcesses = !worker && options.jobs > 1 && options.runs > 1;
    const auto part = [&options](std::int64_t run, const char* what) {
        return PartPath(options.workerFolder, run, what);
    };
    const bool summaryFile = !options.summary.empty() && options.summary != "-";
    const bool summaryTable = summaryFile && IsCsvSummary(options.summary);
    // With the statistics on standard output, the trace and the summary go
    // to the error stream.
    const bool statsOut = options.stats == "-";
    const bool statsFile = !options.stats.empty() && !statsOut;
    const bool organismsFile = !options.statsOrganisms.empty();
    std::vector<NamedFile> files;
    for (const KindLibrary& kind : kinds) {
        // Kinds that share --plugin give one entry, so the library is not listed several times as
        // if it were several files.
        const bool listed = std::any_of(files.begin(), files.end(), [&](const NamedFile& file) {
            return file.option == kind.option && file.path == kind.path;
        });
        if (!listed) files.push_back({kind.option, kind.path, false});
    }
    if (!options.noSvg) files.push_back({"--svg", options.svg});
    if (summaryFile) files.push_back({"--summary", options.summary});
    if (statsFile) files.push_back({"--stats", options.stats});
    if (!options.html.empty()) files.push_back({"--html", options.html});
    if (organismsFile) files.push_back({"--stats-organisms", options.statsOrganisms});

    std::unique_ptr<Libraries> libraries;
    Outputs outputs;
    try {
        // A worker writes into the batch's folder, and the batch checked the named files here
        // before starting it.
        if (!worker) RefuseSharedFiles(files);
        // Libraries come before the outputs, so a library that does not load stops the run before
        // any output file is created.
        libraries = std::make_unique<Libraries>(kinds);
        const auto create = [](bool wanted, const std::string& path) {
            return wanted ? std::make_unique<OutputFile>(path) : nullptr;
        };
        if (worker) {
            // The picture and the page show run 1, so only its worker creates those parts. The
            // summary part exists only for a CSV summary; a text summary needs the results of all
            // runs and is made by the batch.
            const bool first = workerRun == 1;
            outputs.svg = create(first && !options.noSvg, part(1, "svg"));
            outputs.summary = create(summaryTable, part(workerRun, "summary"));
            outputs.stats = create(statsFile, part(workerRun, "stats"));
            outputs.html = create(first && !options.html.empty(), part(1, "html"));
            outputs.organisms = create(organismsFile, part(workerRun, "organisms"));
            outputs.result = create(true, part(workerRun, "result"));
        } else {
            outputs.svg = create(!options.noSvg, options.svg);
            outputs.summary = create(summaryFile, options.summary);
            outputs.stats = create(statsFile, options.stats);
            outputs.html = create(!options.html.empty(), options.html);
            outputs.organisms = create(organismsFile, options.statsOrganisms);
        }
    } catch (const host::LoadError& error) {
        // Both kinds of failure become BadInput, so at this stage they end with kExitBadInput
        // rather than kExitFailed.
        throw BadInput(error.what());
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }
    std::vector<std::string> labels;
    for (const KindLibrary& kind : kinds) labels.push_back(kind.label);
    // The outputs name each kind's library only when they differ.
    const std::vector<std::string> named =
        libraries->Count() > 1 ? labels : std::vector<std::string>();

    const bool showProgress = console.errIsTerminal && !options.quiet;
    // Given the console streams themselves, not the wrappers below: drawing through a
    // ClearingBuffer would call back into Clear.
    Progress progress(showProgress ? &console.err : nullptr, console.out, options.ticks,
                      options.runs);
    ClearingBuffer outBuffer(console.out, progress);
    ClearingBuffer errBuffer(console.err, progress);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    // Flushes after each message. The flag is needed on this stream, because writing straight to
    // console.err's buffer bypasses any such flag set on console.err.
    err.setf(std::ios::unitbuf);
    std::ostream& report = statsOut ? err : out;
    // Null when no statistics are wanted. Statistics on standard output use the wrapped stream, so
    // their rows also clear the progress line.
    std::ostream* const stats =
        statsOut ? &out : (outputs.stats != nullptr ? &outputs.stats->Stream() : nullptr);
    const StatsFormat format = StatsFormatFor(options.stats);
    std::ostream* const organisms =
        outputs.organisms != nullptr ? &outputs.organisms->Stream() : nullptr;
    const StatsFormat organismsFormat = StatsFormatFor(options.statsOrganisms);
    // A worker's parts have no headers: the batch writes them once.
    if (stats != nullptr && !worker) WriteStatsHeader(*stats, format);
    if (organisms != nullptr && !worker) WriteOrganismHeader(*organisms, organismsFormat);

    // The same settings go to the Simulation of each run, so a trace or an injected failure is not
    // limited to the first run of a batch.
    SimulationSettings simulation;
    simulation.trace = options.trace;
    simulation.fail = options.fail;
    simulation.traceOut = &report;
    simulation.reportOut = options.quiet ? nullptr : &err;
    simulation.libraryOfKind = named;

    const auto interrupted = [&console] {
        // Without a flag from the caller, the run cannot be interrupted.
        return console.interrupted != nullptr && console.interrupted->load();
    };
    // Reports the last tick played and gives the exit status. Callers return it at once, so Commit
    // is not reached.
    const auto stop = [&](std::int64_t run, std::int64_t tick) {
        err << kProgram << ": interrupted ";
        if (options.runs > 1) err << "in run " << run << " of " << options.runs << " ";
        err << "after tick " << tick << " of " << options.ticks
            << "; the output files were left as they were\n";
        return kExitInterrupted;
    };

    std::string summary;
    std::string summaryRows;  // the CSV summary's rows, run after run
    std::vector<RunResult> results;
    try {
        if (inProcesses) {
            // The libraries were checked; each worker loads its own.
            libraries.reset();
            // Lives only for this block, so the workers' parts must be read before it ends; take
            // copies them into the real outputs.
            PartsFolder folder;
            const auto piece = [&folder](std::int64_t run, const char* what) {
                return ReadPart(PartPath(folder.Path(), run, what));
            };
            // Adds one run's parts to the outputs. Nothing here sorts, so the rows stand in the
            // files in the order in which RunWorkers calls this.
            const auto take = [&](std::int64_t run) {
                out << piece(run, "out");
                err << piece(run, "err");
                // Tests statsFile rather than the pointer: with --stats -, a worker's rows go to
                // its standard output and have already arrived with the "out" part.
                if (statsFile) *stats << piece(run, "stats");
                if (organisms != nullptr) *organisms << piece(run, "organisms");
                if (summaryTable) summaryRows += piece(run, "summary");
                if (run == 1 && outputs.svg != nullptr) outputs.svg->Stream() << piece(1, "svg");
                if (run == 1 && outputs.html != nullptr) outputs.html->Stream() << piece(1, "html");
                results.push_back(ParseResult(piece(run, "result"), kinds.size()));
            };
            // More processes than runs would have nothing to do, so 8 jobs for 3 runs start at
            // most 3.
            const WorkersOutcome outcome = RunWorkers(
                options.arguments, options.runs, std::min(options.jobs, options.runs),
                folder.Path(), interrupted,
                [&progress](std::int64_t finished) { progress.ShowFinished(finished); }, take);
            progress.Clear();
            if (outcome.end == WorkersOutcome::End::kInterrupted) {
                err << kProgram << ": interrupted with " << outcome.finished << " of "
                    << options.runs << " runs finished; the output files were left as they were\n";
                return kExitInterrupted;
            }
            if (outcome.end == WorkersOutcome::End::kFailed) {
                err << outcome.error << '\n';
                return kExitFailed;
            }
        }
        const std::int64_t firstRun = worker ? workerRun : 1;
        // After a batch in processes the range is 1 to 0 and the loop is skipped, which it must be
        // because the libraries have been released. A worker's range is its own run, and otherwise
        // it is 1 to --runs.
        const std::int64_t lastRun = worker ? workerRun : inProcesses ? 0 : options.runs;
        for (std::int64_t run = firstRun; run <= lastRun; ++run) {
            // Each run's modules start afresh, as in a run of its own.
            if (run > firstRun) libraries->Reload();
            const bool first = run == 1;
            WorldSettings settings = options.world;
            // With --seed 7, run 3 gets seed 9. A worker computes the same seed from its run
            // number, so splitting a batch does not change it.
            settings.seed = options.world.seed + static_cast<std::uint64_t>(run - 1);
            // Paths are recorded only for the run whose picture will be drawn.
            settings.recordPaths = first && outputs.svg != nullptr;
            const std::unique_ptr<World> world = World::Generate(settings);
            // Runs() is called here, after any Reload above, so the pointers belong to the modules
            // now in memory.
            Simulation simulation_run(*world, libraries->Runs(), simulation);
            const StatsRun statsRun{run, settings.seed, labels};
            // Made before the first tick, as is the replay, so both see the world in its starting
            // state.
            TickCounter counter(*world);
            std::unique_ptr<Replay> replay = first && outputs.html != nullptr
                                                 ? std::make_unique<Replay>(*world, options.ticks)
                                                 : nullptr;
            for (std::int64_t tick = 1; tick <= options.ticks; ++tick) {
                simulation_run.RunTick();
                // Counted once per tick and shared by the statistics and the replay. Neither can
                // appear or vanish during a run, so the counter sees either each tick or none.
                if (stats != nullptr || replay != nullptr) {
                    const std::vector<KindTick>& rows =
                        counter.Count(*world, simulation_run.FailedByKind());
                    if (stats != nullptr) WriteStatsRows(*stats, format, statsRun, tick, rows);
                    if (replay != nullptr) replay->AddTick(tick, *world, rows);
                }
                if (organisms != nullptr) {
                    WriteOrganismRows(*organisms, organismsFormat, run, settings.seed, tick,
                                      *world);
                }
                progress.Show(run, tick);
                // Checked after the tick's rows are written, so the tick named in the message is
                // complete.
                if (interrupted()) {
                    progress.Clear();
                    return stop(run, tick);
                }
            }
            // The picture and the page show the first run (seed S), as a run
            // of its own with that seed would; they are written now, into
            // their temporary files, so that only one world is held at a time.
            const std::string heading =
                std::string(kProgram) + ": " + Heading(options, settings.seed);
            if (first && outputs.svg != nullptr)
                WritePicture(outputs.svg->Stream(), *world, heading);
            if (replay != nullptr) {
                replay->Write(outputs.html->Stream(), *world, heading, labels,
                              RunCommand(options, settings.seed));
            }
            // Formatted here because it needs the world, which is gone after this pass of the
            // loop. A batch builds its summary later from the results alone.
            if (options.runs == 1) {
                summary = FormatSummary(heading, *world, simulation_run.FailedTurns(), named,
                                        simulation_run.FailedByKind());
            }
            if (summaryTable) {
                summaryRows += SummaryTableRows(options, settings.seed, *world,
                                                simulation_run.FailedByKind(), labels);
            }
            RunResult result{settings.seed, {}, simulation_run.FailedByKind()};
            for (const KindTotals& totals : Totals(*world))
                result.aliveByKind.push_back(totals.alive);
            result.aliveByKind.pop_back();  // the row of all kinds
            results.push_back(std::move(result));
        }
    } catch (const OutputError& error) {
        progress.Clear();
        // Returning here skips the commits below, so files already filled are not put in place.
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    progress.Clear();
    libraries.reset();

    if (worker) {
        try {
            // Rows only, without the header, which the batch adds once for all runs.
            if (outputs.summary != nullptr) outputs.summary->Stream() << summaryRows;
            // The loop ran exactly once for a worker, so there is one result. The summary is not
            // printed here; the batch prints it for all runs.
            outputs.result->Stream() << ResultText(results.front());
            // Finishing each part before committing the first means that an error while finishing
            // leaves none of them committed.
            outputs.ForEach([](OutputFile& file) { file.Finish(); });
            outputs.ForEach([](OutputFile& file) { file.Commit(); });
        } catch (const OutputError& error) {
            err << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        return kExitSuccess;
    }
    if (options.runs > 1) {
        summary =
            FormatBatchSummary(std::string(kProgram) + ": " + Heading(options), results, named);
    }
    // The summary goes to the error stream in this case. Flushing the statistics first keeps them
    // ahead of it when both streams end on one terminal.
    if (statsOut) out << std::flush;
    report << summary << std::flush;
    try {
        if (outputs.summary != nullptr) {
            // A CSV summary joins one header to the rows of all runs, whether they were gathered
            // here or from workers; any other summary file gets the same text as the console.
            outputs.summary->Stream()
                << (summaryTable ? SummaryTableHeader() + summaryRows : summary);
        }
        outputs.ForEach([](OutputFile& file) { file.Finish(); });
        // The last point at which an interruption still leaves the files alone. It comes after the
        // slow finishing step, and once the commits begin the flag is no longer looked at.
        if (interrupted()) return stop(options.runs, options.ticks);
        outputs.ForEach([](OutputFile& file) { file.Commit(); });
    } catch (const OutputError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    return kExitSuccess;
}

}  // namespace

// With a seed it describes one run even inside a batch, which the picture and the page need.
// Without one, a batch from seed 5 with 3 runs reads "3 runs, seeds 5 to 7".
std::string Heading(const Options& options, std::optional<std::uint64_t> seed) {
    std::ostringstream out;
    out << options.world.width << 'x' << options.world.height << " grid, " << options.world.kinds
        << " kinds x " << options.world.perKind << " organisms, " << options.ticks << " ticks, ";
    if (seed || options.runs == 1) {
        out << "seed " << seed.value_or(options.world.seed);
    } else {
        out << options.runs << " runs, seeds " << options.world.seed << " to "
            << options.world.seed + static_cast<std::uint64_t>(options.runs - 1);
    }
    return out.str();
}

int Main(int argc, const char* const* argv, const Console& console) {
    Options options;
    std::vector<std::string> traces;
    std::string fail;
    std::string worker;
    // Keeps the arguments as typed, without the program name, so that RunWorkers can start workers
    // with them.
    for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);

    CLI::App app("Runs the organisms of a plug-in library on a grid and prints what they did.",
                 kProgram);
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--width", options.world.width, "Grid width in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--height", options.world.height, "Grid height in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--kinds", options.world.kinds,
                   "Kinds of organism (Amber, Cobalt, Jade, Crimson)")
        ->transform(WholeNumberFrom(kMinKinds, kMaxKinds))
        ->capture_default_str();
    app.add_option("--organisms", options.world.perKind, "Organisms per kind")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--ticks", options.ticks, "Ticks to run")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--seed", options.world.seed, "Seed of the levels and the organisms")
        ->transform(WholeNumberFrom(0, UINT64_MAX))
        ->capture_default_str();
    app.add_option(
           "--plugin", options.plugin,
           "Plug-in library (default: " + host::BesideProgram(host::LibraryFile("Torvasin")) + ")")
        ->check(NotEmpty());
    app.add_option("--svg", options.svg, "Picture of the run")
        ->check(NotEmpty())
        ->capture_default_str();
    app.add_flag("--no-svg", options.noSvg, "Write no picture");
    app.add_option("--summary", options.summary,
                   "Also write the summary to this file ('-': standard output only)")
        ->check(NotEmpty());
    app.add_option("--kind", options.kindOptions,
                   "One kind's own library, NAME=PATH (Amber=a.so); kinds not named use --plugin")
        ->type_name("NAME=PATH")
        ->check(NotEmpty());
    app.add_option("--runs", options.runs, "Runs, with seeds --seed, --seed + 1, ...")
        ->transform(WholeNumberFrom(1, kMaxRuns))
        ->capture_default_str();
    app.add_option("--stats", options.stats,
                   "Per-tick statistics, CSV (JSON Lines for .jsonl; '-': standard output)")
        ->check(NotEmpty());
    app.add_option("--html", options.html, "Replay page of the run, to open in a browser")
        ->check(NotEmpty());
    // The check covers the form alone; Validate compares the numbers with --ticks and the organism
    // count once all options are known.
    app.add_option("--trace", traces,
                   "Print every host call of one organism's turns in a tick or a range of ticks "
                   "(10-20:5); may be given more than once")
        ->check(TraceForm())
        ->type_name("TICK[-TICK]:ORGANISM");
    app.add_option("--fail-call", fail, "Raise the arena's own failure at one call of one turn")
        ->check(TurnForm(3, "TICK:ORGANISM:CALL"))
        ->type_name("TICK:ORGANISM:CALL");
    app.add_flag("--quiet,-q", options.quiet,
                 "No progress line and no line per failed turn; the summary is still printed");
    app.add_option("--stats-organisms", options.statsOrganisms,
                   "Per-organism statistics: a row per living organism and tick, CSV (JSON Lines "
                   "for .jsonl); at most " +
                       std::to_string(kMaxOrganismRows) + " rows")
        ->check(NotEmpty());
    app.add_option("--jobs", options.jobs, "Processes that run a batch's runs at once")
        ->transform(WholeNumberFrom(1, kMaxJobs))
        ->capture_default_str();
    // How a batch in processes starts each of them; not for people.
    app.add_option("--batch-worker", worker)->group("");

    // A status means that parsing has settled the outcome, and nothing is loaded or written after
    // it.
    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    try {
        // A worker passes the same checks as the batch, since it gets the batch's options.
        Validate(options, traces, fail, worker);
        return Run(options, console);
    } catch (const BadInput& error) {
        // This handler must stay first: BadInput is also a std::exception, and the last handler
        // would turn its status into kExitFailed. OneLine keeps the message to a single line even
        // if a path or library text contains line breaks.
        console.err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    } catch (const std::bad_alloc&) {
        console.err << kProgram << ": out of memory\n";
        return kExitFailed;
    } catch (const std::exception& error) {
        console.err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitFailed;
    }
}

}  // namespace torvasin::arena
