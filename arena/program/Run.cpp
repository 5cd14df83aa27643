#include "Run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "Emergency.h"
#include "Libraries.h"
#include "OutputFile.h"
#include "Picture.h"
#include "Progress.h"
#include "Stats.h"
#include "Summary.h"
#include "TurnPlace.h"
#include "Viewer.h"

namespace torvasin::arena {
namespace {

// The output files of a run, each created only after every input was
// checked, and committed together at the end.
struct Outputs {
    std::unique_ptr<OutputFile> svg;
    std::unique_ptr<OutputFile> summary;
    std::unique_ptr<OutputFile> stats;
    std::unique_ptr<OutputFile> html;

    template <typename Each>
    void ForEach(Each each) {
        for (const auto* file : {&svg, &summary, &stats, &html}) {
            if (*file != nullptr) each(**file);
        }
    }
};

// Which files the options name, and whether each goes to a file.
struct Destinations {
    explicit Destinations(const Options& options)
        : summaryFile(!options.summary.empty() && options.summary != "-"),
          statsOut(options.stats == "-"),
          statsFile(!options.stats.empty() && options.stats != "-") {}
    bool summaryFile;
    // With the statistics on standard output, the trace and the summary go
    // to the error stream.
    bool statsOut;
    bool statsFile;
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
    try {
        RefuseSharedFiles(files);
        auto libraries = std::make_unique<Libraries>(kinds);
        const auto create = [](bool wanted, const std::string& path) {
            return wanted ? std::make_unique<OutputFile>(path) : nullptr;
        };
        outputs.svg = create(!options.noSvg, options.svg);
        outputs.summary = create(to.summaryFile, options.summary);
        outputs.stats = create(to.statsFile, options.stats);
        outputs.html = create(!options.html.empty(), options.html);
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
          statsOut_(to.statsOut) {
        err_.setf(std::ios::unitbuf);
        settings_.trace = options.trace;
        settings_.fail = options.fail;
        settings_.traceOut = &report_;
        settings_.reportOut = options.quiet ? nullptr : &err_;
        settings_.libraryOfKind = named_;
    }

    int Play() {
        const emergency::RunShown shown(labels_, options_.runs, options_.ticks);
        if (stats_ != nullptr) WriteStatsHeader(*stats_, format_);
        std::string summary;
        try {
            for (std::int64_t run = 1; run <= options_.runs; ++run) {
                // Each run's modules start afresh, as in a run of its own.
                if (run > 1) libraries_->Reload();
                if (const std::optional<int> stopped = PlayRun(run, summary)) return *stopped;
            }
        } catch (const OutputError& error) {
            progress_.Clear();
            err_ << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        progress_.Clear();
        libraries_.reset();
        if (options_.runs > 1) {
            summary = FormatBatchSummary(std::string(kProgram) + ": " + Heading(options_), results_,
                                         named_);
        }
        if (statsOut_) out_ << std::flush;
        report_ << summary << std::flush;
        return Commit(summary);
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
        if (replay != nullptr) replay->Write(outputs_.html->Stream(), *world, heading, labels_);
        if (options_.runs == 1) {
            summary = FormatSummary(heading, *world, simulation.FailedTurns(), named_,
                                    simulation.FailedByKind());
        }
        RunResult result{settings.seed, {}, simulation.FailedByKind()};
        for (const KindTotals& totals : Totals(*world)) result.aliveByKind.push_back(totals.alive);
        result.aliveByKind.pop_back();  // the row of all kinds
        results_.push_back(std::move(result));
        return std::nullopt;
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
    const bool statsOut_;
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
