#include "program/Run.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "adapter/TurnPlace.h"
#include "outputs/OrganismStats.h"
#include "outputs/OutputFile.h"
#include "outputs/Picture.h"
#include "outputs/Stats.h"
#include "outputs/Summary.h"
#include "outputs/SummaryTable.h"
#include "outputs/Viewer.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"
#include "program/Jobs.h"
#include "program/Libraries.h"
#include "program/Progress.h"
#include "program/RunCommand.h"

namespace torvasin::arena {
namespace {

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
        for (const auto* file : {&svg, &summary, &stats, &html, &organisms, &result}) {
            if (*file != nullptr) each(**file);
        }
    }
};

// A worker's result, as the batch reads it back: the seed, then the living
// and the failed turns of each kind.
std::string ResultText(const RunResult& result) {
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
    result.aliveByKind.resize(kinds);
    result.failedByKind.resize(kinds);
    for (std::int64_t& value : result.aliveByKind) in >> value;
    for (std::int64_t& value : result.failedByKind) in >> value;
    if (!in) throw std::runtime_error("a worker of the batch left no result");
    return result;
}

// A part a worker left, whole, and removed once read, so that the parts of
// a long batch do not pile up; throws OutputError when it cannot be read.
std::string TakePart(const std::string& path) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) throw OutputError("cannot read '" + path + "'");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw OutputError("cannot read '" + path + "'");
    }
    std::error_code ignored;  // the folder goes at the end anyway
    std::filesystem::remove(path, ignored);
    return text;
}

// Which files the options name, and whether each goes to a file.
struct Destinations {
    explicit Destinations(const Options& options)
        : summaryFile(!options.summary.empty() && options.summary != "-"),
          summaryTable(summaryFile && IsCsvSummary(options.summary)),
          statsOut(options.stats == "-"),
          statsFile(!options.stats.empty() && options.stats != "-"),
          organismsFile(!options.statsOrganisms.empty()),
          worker(options.workerRun > 0),
          inProcesses(!worker && options.jobs > 1 && options.runs > 1) {}
    bool summaryFile;
    bool summaryTable;  // the summary file is the CSV table
    // With the statistics on standard output, the trace and the summary go
    // to the error stream.
    bool statsOut;
    bool statsFile;
    bool organismsFile;
    // A worker of a batch in processes plays one run and leaves its parts
    // in the batch's folder; the batch writes the files the options name.
    bool worker;
    bool inProcesses;
};

// Refuses two options naming one file, loads the libraries, then creates
// the output files; throws BadInput.
std::unique_ptr<Libraries> Open(const Options& options, const std::vector<KindLibrary>& kinds,
                                const Destinations& to, Outputs& outputs) {
    std::vector<NamedFile> files;
    for (const KindLibrary& kind : kinds) {
        const bool listed = std::any_of(files.begin(), files.end(), [&](const NamedFile& file) {
            return file.option == kind.option && file.path == kind.path;
        });
        if (!listed) files.push_back({kind.option, kind.path, false});
    }
    if (!options.noSvg) files.push_back({"--svg", options.svg});
    if (to.summaryFile) files.push_back({"--summary", options.summary});
    if (to.statsFile) files.push_back({"--stats", options.stats});
    if (!options.html.empty()) files.push_back({"--html", options.html});
    if (to.organismsFile) files.push_back({"--stats-organisms", options.statsOrganisms});
    try {
        if (!to.worker) RefuseSharedFiles(files);
        auto libraries = std::make_unique<Libraries>(kinds);
        const auto create = [](bool wanted, const std::string& path) {
            return wanted ? std::make_unique<OutputFile>(path) : nullptr;
        };
        if (to.worker) {
            const std::int64_t run = options.workerRun;
            const auto part = [&options](std::int64_t of, const char* what) {
                return PartPath(options.workerFolder, of, what);
            };
            outputs.svg = create(run == 1 && !options.noSvg, part(1, "svg"));
            outputs.summary = create(to.summaryTable, part(run, "summary"));
            outputs.stats = create(to.statsFile, part(run, "stats"));
            outputs.html = create(run == 1 && !options.html.empty(), part(1, "html"));
            outputs.organisms = create(to.organismsFile, part(run, "organisms"));
            outputs.result = create(true, part(run, "result"));
            return libraries;
        }
        outputs.svg = create(!options.noSvg, options.svg);
        outputs.summary = create(to.summaryFile, options.summary);
        outputs.stats = create(to.statsFile, options.stats);
        outputs.html = create(!options.html.empty(), options.html);
        outputs.organisms = create(to.organismsFile, options.statsOrganisms);
        return libraries;
    } catch (const host::LoadError& error) {
        throw BadInput(error.what());
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }
}

// The runs of a batch, one after the other, with what they share.
class Batch {
public:
    Batch(const Options& options, const Console& console, const Destinations& to, Outputs& outputs,
          std::unique_ptr<Libraries> libraries, std::vector<std::string> labels)
        : options_(options),
          console_(console),
          outputs_(outputs),
          libraries_(std::move(libraries)),
          labels_(std::move(labels)),
          named_(libraries_->Count() > 1 ? labels_ : std::vector<std::string>()),
          progress_(console.errIsTerminal && !options.quiet ? &console.err : nullptr, console.out,
                    options.ticks, options.runs),
          outBuffer_(console.out, progress_),
          errBuffer_(console.err, progress_),
          out_(&outBuffer_),
          err_(&errBuffer_),
          report_(to.statsOut ? err_ : out_),
          stats_(to.statsOut ? &out_
                             : (outputs.stats != nullptr ? &outputs.stats->Stream() : nullptr)),
          format_(StatsFormatFor(options.stats)),
          organisms_(outputs.organisms != nullptr ? &outputs.organisms->Stream() : nullptr),
          organismsFormat_(StatsFormatFor(options.statsOrganisms)),
          statsOut_(to.statsOut),
          to_(to) {
        err_.setf(std::ios::unitbuf);
        settings_.trace = options.trace;
        settings_.fail = options.fail;
        settings_.traceOut = &report_;
        settings_.reportOut = options.quiet ? nullptr : &err_;
        settings_.libraryOfKind = named_;
    }

    int Play() {
        const emergency::RunShown shown(labels_, options_.runs, options_.ticks);
        // A worker's parts have no headers: the batch writes them once.
        if (stats_ != nullptr && !to_.worker) WriteStatsHeader(*stats_, format_);
        if (organisms_ != nullptr && !to_.worker)
            WriteOrganismHeader(*organisms_, organismsFormat_);
        std::string summary;
        try {
            if (to_.inProcesses) {
                if (const std::optional<int> stopped = PlayInProcesses()) return *stopped;
            } else {
                const std::int64_t first = to_.worker ? options_.workerRun : 1;
                const std::int64_t last = to_.worker ? options_.workerRun : options_.runs;
                for (std::int64_t run = first; run <= last; ++run) {
                    // Each run's modules start afresh, as in a run of its own.
                    if (run > first) libraries_->Reload();
                    if (const std::optional<int> stopped = PlayRun(run, summary)) return *stopped;
                }
            }
        } catch (const OutputError& error) {
            progress_.Clear();
            err_ << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        progress_.Clear();
        libraries_.reset();
        if (to_.worker) return CommitParts();
        if (options_.runs > 1) {
            summary = FormatBatchSummary(std::string(kProgram) + ": " + Heading(options_), results_,
                                         named_);
        }
        if (statsOut_) out_ << std::flush;
        report_ << summary << std::flush;
        return Commit(to_.summaryTable ? SummaryTableHeader() + summaryRows_ : summary);
    }

private:
    // One run of the batch; the exit status when it was interrupted.
    std::optional<int> PlayRun(std::int64_t run, std::string& summary) {
        const bool first = run == 1;
        WorldSettings settings = options_.world;
        settings.seed = options_.world.seed + static_cast<std::uint64_t>(run - 1);
        settings.recordPaths = first && outputs_.svg != nullptr;
        const std::unique_ptr<World> world = World::Generate(settings);
        Simulation simulation(*world, libraries_->Runs(), settings_);
        const StatsRun statsRun{run, settings.seed, labels_};
        TickCounter counter(*world);
        std::unique_ptr<Replay> replay = first && outputs_.html != nullptr
                                             ? std::make_unique<Replay>(*world, options_.ticks)
                                             : nullptr;
        for (std::int64_t tick = 1; tick <= options_.ticks; ++tick) {
            EnterTick(run, tick);
            simulation.RunTick();
            if (stats_ != nullptr || replay != nullptr) {
                const std::vector<KindTick>& rows =
                    counter.Count(*world, simulation.FailedByKind());
                if (stats_ != nullptr) WriteStatsRows(*stats_, format_, statsRun, tick, rows);
                if (replay != nullptr) replay->AddTick(tick, *world, rows);
            }
            if (organisms_ != nullptr) {
                WriteOrganismRows(*organisms_, organismsFormat_, run, settings.seed, tick, *world);
            }
            progress_.Show(run, tick);
            if (Interrupted()) {
                progress_.Clear();
                return Stop(run, tick);
            }
        }
        // The picture and the page show the first run (seed S), as a run of
        // its own with that seed would; they are written now, into their
        // temporary files, so that only one world is held at a time.
        const std::string heading = std::string(kProgram) + ": " + Heading(options_, settings.seed);
        if (first && outputs_.svg != nullptr) WritePicture(outputs_.svg->Stream(), *world, heading);
        if (replay != nullptr) {
            replay->Write(outputs_.html->Stream(), *world, heading, labels_,
                          RunCommand(options_, settings.seed));
        }
        if (options_.runs == 1) {
            summary = FormatSummary(heading, *world, simulation.FailedTurns(), named_,
                                    simulation.FailedByKind());
        }
        if (to_.summaryTable) {
            summaryRows_ += SummaryTableRows(settings, options_.ticks, *world,
                                             simulation.FailedByKind(), labels_);
        }
        RunResult result{settings.seed, {}, simulation.FailedByKind()};
        for (const KindTotals& totals : Totals(*world)) result.aliveByKind.push_back(totals.alive);
        result.aliveByKind.pop_back();  // the row of all kinds
        results_.push_back(std::move(result));
        return std::nullopt;
    }

    // The runs in processes of their own (Jobs.h), their parts taken in run
    // order into the outputs; the exit status when they did not all finish.
    std::optional<int> PlayInProcesses() {
        // The libraries were checked; each worker loads its own.
        libraries_.reset();
        PartsFolder folder;
        const auto part = [&folder](std::int64_t run, const char* what) {
            return TakePart(PartPath(folder.Path(), run, what));
        };
        const auto take = [&](std::int64_t run) {
            out_ << part(run, "out");
            err_ << part(run, "err");
            if (to_.statsFile) *stats_ << part(run, "stats");
            if (organisms_ != nullptr) *organisms_ << part(run, "organisms");
            if (to_.summaryTable) summaryRows_ += part(run, "summary");
            if (run == 1 && outputs_.svg != nullptr) outputs_.svg->Stream() << part(1, "svg");
            if (run == 1 && outputs_.html != nullptr) outputs_.html->Stream() << part(1, "html");
            results_.push_back(ParseResult(part(run, "result"), labels_.size()));
        };
        const WorkersOutcome outcome = RunWorkers(
            options_.arguments, options_.runs, std::min(options_.jobs, options_.runs),
            folder.Path(), [this] { return Interrupted(); },
            [this](std::int64_t finished) { progress_.ShowFinished(finished); }, take);
        progress_.Clear();
        if (outcome.end == WorkersOutcome::End::kInterrupted) {
            err_ << kProgram << ": interrupted with " << outcome.finished << " of " << options_.runs
                 << " runs finished; the output files were left as they were\n";
            return kExitInterrupted;
        }
        if (outcome.end == WorkersOutcome::End::kFailed) {
            err_ << outcome.error << '\n';
            return kExitFailed;
        }
        return std::nullopt;
    }

    // A worker's parts: its CSV summary rows and its result, then every
    // part finished and in place for the batch.
    int CommitParts() {
        try {
            if (outputs_.summary != nullptr) outputs_.summary->Stream() << summaryRows_;
            outputs_.result->Stream() << ResultText(results_.front());
            outputs_.ForEach([](OutputFile& file) { file.Finish(); });
            outputs_.ForEach([](OutputFile& file) { file.Commit(); });
        } catch (const OutputError& error) {
            err_ << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        return kExitSuccess;
    }

    // The summary into its file, then every file finished and committed.
    int Commit(const std::string& summary) {
        try {
            if (outputs_.summary != nullptr) outputs_.summary->Stream() << summary;
            outputs_.ForEach([](OutputFile& file) { file.Finish(); });
            if (Interrupted()) return Stop(options_.runs, options_.ticks);
            outputs_.ForEach([](OutputFile& file) { file.Commit(); });
        } catch (const OutputError& error) {
            err_ << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        return kExitSuccess;
    }

    bool Interrupted() const {
        return console_.interrupted != nullptr && console_.interrupted->load();
    }
    int Stop(std::int64_t run, std::int64_t tick) {
        err_ << kProgram << ": interrupted ";
        if (options_.runs > 1) err_ << "in run " << run << " of " << options_.runs << " ";
        err_ << "after tick " << tick << " of " << options_.ticks
             << "; the output files were left as they were\n";
        return kExitInterrupted;
    }

    const Options& options_;
    const Console& console_;
    Outputs& outputs_;
    std::unique_ptr<Libraries> libraries_;
    const std::vector<std::string> labels_;
    // The outputs name each kind's library only when they differ.
    const std::vector<std::string> named_;
    Progress progress_;
    ClearingBuffer outBuffer_;
    ClearingBuffer errBuffer_;
    std::ostream out_;
    std::ostream err_;
    std::ostream& report_;
    std::ostream* const stats_;
    const StatsFormat format_;
    std::ostream* const organisms_;
    const StatsFormat organismsFormat_;
    const bool statsOut_;
    const Destinations to_;
    std::string summaryRows_;  // the CSV summary's rows, run after run
    SimulationSettings settings_;
    std::vector<RunResult> results_;
};

}  // namespace

int Run(const Options& options, const Console& console) {
    const std::vector<KindLibrary> kinds = KindLibraries(options);
    const Destinations to(options);
    Outputs outputs;
    std::unique_ptr<Libraries> libraries = Open(options, kinds, to, outputs);
    std::vector<std::string> labels;
    for (const KindLibrary& kind : kinds) labels.push_back(kind.label);
    return Batch(options, console, to, outputs, std::move(libraries), std::move(labels)).Play();
}

}  // namespace torvasin::arena
