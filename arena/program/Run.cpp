#include "program/Run.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter/TurnPlace.h"
#include "outputs/OutputFile.h"
#include "outputs/Stats.h"
#include "outputs/Summary.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"
#include "program/Interrupt.h"
#include "program/Jobs.h"
#include "program/Libraries.h"
#include "program/Outputs.h"
#include "program/Progress.h"
#include "program/RunCommand.h"
#include "program/SandboxChild.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace torvasin::arena {
namespace {

// The runs of a batch, one after the other, with what they share. A worker
// of a batch in processes plays its one run; a batch in processes leaves
// its runs to workers and takes their files in run order.
class Batch {
public:
    // `libraries` is null for a batch in processes, whose workers load
    // their own; `distinct` is the number of library files. commit()
    // commits the outputs once they are finished.
    Batch(const Options& options, const Console& console, Outputs& outputs,
          std::unique_ptr<Libraries> libraries, std::size_t distinct,
          std::vector<std::string> labels, std::function<void()> commit,
          std::optional<std::string> sandboxLine)
        : options_(options),
          console_(console),
          outputs_(outputs),
          libraries_(std::move(libraries)),
          commit_(std::move(commit)),
          sandboxLine_(std::move(sandboxLine)),
          labels_(std::move(labels)),
          named_(distinct > 1 ? labels_ : std::vector<std::string>()),
          streams_(console.out, console.err, console.errIsTerminal && !options.quiet, options.ticks,
                   options.runs),
          // The trace and the summary make room for an output on "-".
          report_(outputs.ToStandardOutput() ? err_ : out_),
          settings_{options.trace, options.fail, &report_, options.quiet ? nullptr : &err_,
                    named_} {
        outputs_.SetStandardOutput(out_);
    }

    int Play() {
        const emergency::RunShown shown(labels_, options_.runs, options_.ticks);
        const bool worker = options_.workerRun > 0;
        try {
            outputs_.Header();
            // Runs that must be kept whole when the batch is interrupted run
            // in processes of their own too, where a run is taken only once
            // it has finished.
            if (!worker && options_.runs > 1 && (options_.jobs > 1 || options_.keepFinished)) {
                if (const std::optional<int> stopped = PlayInProcesses()) return *stopped;
            } else {
                const std::int64_t first = worker ? options_.workerRun : 1;
                const std::int64_t last = worker ? options_.workerRun : options_.runs;
                for (std::int64_t run = first; run <= last; ++run) {
                    // Each run's modules start afresh, as in a run of its own.
                    if (run > first) libraries_->Reload();
                    if (const std::optional<int> stopped = PlayRun(run)) return *stopped;
                }
            }
            progress_.Clear();
            libraries_.reset();
            if (worker) {
                outputs_.Result() << ResultText(results_.front());
            } else {
                if (options_.runs > 1) {
                    summary_ = FormatBatchSummary(Heading(options_), results_, named_);
                }
                if (sandboxLine_) summary_ += *sandboxLine_;
                if (kept_ > 0) {
                    summary_ += "interrupted after " + std::to_string(kept_) + " of " +
                                std::to_string(options_.runs) +
                                " runs; the summary is of the runs that finished\n";
                }
                out_ << std::flush;
                report_ << summary_ << std::flush;
                outputs_.EndBatch({summary_, results_, labels_});
                if (kept_ > 0) outputs_.Interrupted(kept_, options_.runs);
            }
            outputs_.Finish();
            if (Interrupted() && kept_ == 0) return Stop(options_.runs, options_.ticks);
            commit_();
        } catch (const OutputError& error) {
            progress_.Clear();
            err_ << kProgram << ": " << error.what() << '\n';
            return kExitFailed;
        }
        if (kept_ > 0) {
            err_ << kProgram << ": interrupted after " << kept_ << " of " << options_.runs
                 << " runs; the runs that finished were written\n";
            return kExitInterrupted;
        }
        return kExitSuccess;
    }

private:
    // One run of the batch; the exit status when it was interrupted.
    std::optional<int> PlayRun(std::int64_t run) {
        WorldSettings settings = options_.world;
        settings.seed = options_.world.seed + static_cast<std::uint64_t>(run - 1);
        settings.recordPaths = false;
        const bool count = outputs_.Prepare(run, settings);
        const std::unique_ptr<World> world = World::Generate(settings);
        // Each organism's state at the start of its turn, for the outputs
        // that show it.
        std::vector<TurnStart> turnStarts;
        SimulationSettings simulationSettings = settings_;
        if (outputs_.NeedTurnStarts(run)) simulationSettings.turnStarts = &turnStarts;
        std::vector<Death> deaths;
        if (outputs_.NeedDeaths(run)) world->LogDeaths(&deaths);
        Simulation simulation(*world, libraries_->Runs(), std::move(simulationSettings));
        TickCounter counter(*world);
        RunView view{run,
                     settings,
                     options_.ticks,
                     *world,
                     labels_,
                     simulation.FailedByKind(),
                     Heading(options_, settings.seed),
                     RunCommand(options_, settings.seed),
                     RunFolder(),
                     RunShell()};
        view.turnStarts = &turnStarts;
        view.deaths = &deaths;
        outputs_.Begin(view);
        for (std::int64_t tick = 1; tick <= options_.ticks; ++tick) {
            EnterTick(run, tick);
            simulation.RunTick();
            view.tick = tick;
            if (count) view.kindRows = &counter.Count(*world, simulation.FailedByKind());
            outputs_.Tick(view);
            deaths.clear();
            progress_.Show(run, tick);
            if (Interrupted()) {
                progress_.Clear();
                return Stop(run, tick);
            }
        }
        // The picture and the page show the first run (seed S), as a run of
        // its own with that seed would; they are written now, into their
        // temporary files, so that only one world is held at a time.
        outputs_.End(view);
        if (options_.runs == 1) {
            summary_ = FormatSummary(view.heading, *world, simulation.FailedTurns(), named_,
                                     simulation.FailedByKind());
        }
        results_.push_back(ResultOf(settings.seed, *world, simulation.FailedByKind()));
        return std::nullopt;
    }

    // The runs in processes of their own (Jobs.h), their files taken in run
    // order into the outputs; the exit status when they did not all finish.
    std::optional<int> PlayInProcesses() {
        // The libraries were checked; each worker loads its own.
        libraries_.reset();
        const WorkerFolder folder;
        const auto take = [&](std::int64_t run) {
            out_ << TakeWorkerFile(folder.Path(), run, "out");
            err_ << TakeWorkerFile(folder.Path(), run, "err");
            outputs_.Take(folder.Path(), run);
            results_.push_back(
                ParseResult(TakeWorkerFile(folder.Path(), run, "result"), labels_.size()));
        };
        const WorkersOutcome outcome = RunWorkers(
            options_.arguments, options_.runs, std::min(options_.jobs, options_.runs),
            folder.Path(), options_.sandbox, [this] { return Interrupted(); },
            [this](std::int64_t finished) { progress_.ShowFinished(finished); }, take);
        progress_.Clear();
        if (outcome.end == WorkersOutcome::End::kDone) return std::nullopt;
        if (outcome.end == WorkersOutcome::End::kInterrupted && options_.keepFinished &&
            outcome.finished > 0) {
            kept_ = outcome.finished;
            return std::nullopt;
        }
        err_ << outcome.message << '\n';
        return outcome.Status();
    }

    bool Interrupted() const {
        return console_.interrupted != nullptr && console_.interrupted->load();
    }
    int Stop(std::int64_t run, std::int64_t tick) {
        return ReportInterrupted(err_, run, options_.runs, tick, options_.ticks);
    }

    const Options& options_;
    const Console& console_;
    Outputs& outputs_;
    std::unique_ptr<Libraries> libraries_;
    std::function<void()> commit_;
    // The summary's last line, when the sandbox is not the full one.
    std::optional<std::string> sandboxLine_;
    const std::vector<std::string> labels_;
    // The outputs name each kind's library only when they differ.
    const std::vector<std::string> named_;
    ProgressStreams streams_;
    Progress& progress_ = streams_.progress;
    std::ostream& out_ = streams_.out;
    std::ostream& err_ = streams_.err;
    std::ostream& report_;
    SimulationSettings settings_;
    std::vector<RunResult> results_;
    std::string summary_;  // a run's summary, or the batch's
    // The runs kept of a batch that was interrupted (--keep-finished); 0
    // when it was not.
    std::int64_t kept_ = 0;
};

}  // namespace

// What the summary says of a sandbox that is not the full one: the
// fallback, or none when --no-sandbox asked for none. (A Windows run has no
// filters to tell of.)
static std::optional<std::string> Said(host::sandbox::Kind kind, bool off) {
    if (kind == host::sandbox::Kind::kFull) return std::nullopt;
    if (kind == host::sandbox::Kind::kNone && !off) return std::nullopt;
    return "sandbox: " + std::string(host::sandbox::KindText(kind)) + "\n";
}

int Run(const Options& options, const Console& console) {
    const std::vector<KindLibrary> kinds = KindLibraries(options);
    Outputs outputs(options);
    std::vector<NamedFile> files = LibraryFiles(kinds);
    for (NamedFile& file : outputs.Files()) files.push_back(std::move(file));
    const bool worker = options.workerRun > 0;
    const bool inProcesses =
        !worker && options.runs > 1 && (options.jobs > 1 || options.keepFinished);
    const std::size_t distinct = DistinctFiles(kinds);
    // A process of its own for the run keeps its libraries until it ends;
    // a run in the caller's process unloads them, so that the next run there
    // starts with fresh modules.
    const auto load = [&](bool keep) {
        auto libraries = std::make_unique<Libraries>(kinds);
        if (keep) libraries->KeepLoaded();
        return libraries;
    };
    std::unique_ptr<Libraries> libraries;
    try {
        if (!worker) RefuseSharedFiles(files);
        if (worker) {
            // A worker's files are opened before its plug-ins load.
            outputs.Create();
            LoadSandboxed(options.sandbox, [&] { libraries = load(true); });
        } else {
            // No plug-in code runs in this process: a batch's workers load
            // the libraries checked in a child first, a run of its own in
            // the child that plays it.
            // A file that cannot be a plug-in is told before any output
            // is touched, as a load here would tell it.
            for (const KindLibrary& kind : kinds) host::CheckPluginFile(kind.path);
            if (inProcesses) CheckLibraries(kinds, options.sandbox);
            outputs.Create();
        }
    } catch (const host::LoadError& error) {
        throw BadInput(error.what());
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }
    const std::vector<std::string> labels = Labels(kinds);
    if (worker) {
        const int status = Batch(
                               options, console, outputs, std::move(libraries), distinct, labels,
                               [&outputs] { outputs.Commit(); }, std::nullopt)
                               .Play();
        // A sandboxed worker ends here, its streams flushed: nothing that
        // runs at exit (a sanitizer's leak check, say) is let past the
        // filter for turns.
        if (!options.sandbox.off && console.finish) _exit(console.finish(status));
        return status;
    }
    if (inProcesses) {
        return Batch(
                   options, console, outputs, std::move(libraries), distinct, labels,
                   [&outputs] { outputs.Commit(); },
                   Said(options.sandbox.Kind(), options.sandbox.off))
            .Play();
    }
    console.out.flush();
    console.err.flush();
    const auto commit = [&outputs] { outputs.Commit(); };
    // A caller that hands Run streams of its own (no finish: a test's
    // strings) gets the run in this process, where they are.
    SandboxOptions here = options.sandbox;
    if (!console.finish) here.off = true;
#if defined(_WIN32)
    // (On Windows the run plays here: a child's sandbox there is its job.)
    const bool inChild = false;
#else
    const bool inChild = !here.off;
#endif
    try {
        return PlayInChild(
            here,
            [&](const std::function<void()>& commitHere, host::sandbox::Kind kind) {
                try {
                    // A batch of runs one after the other loads its
                    // libraries afresh for each run: only a run of its own
                    // gets the filter for turns.
                    if (options.runs == 1) {
                        LoadSandboxed(here, [&] { libraries = load(!here.off); });
                    } else {
                        EnterBeforeLoad(here);
                        libraries = load(!here.off);
                        host::sandbox::Loaded(here.off ? host::sandbox::Kind::kNone
                                                       : host::sandbox::Kind::kLimitsOnly);
                    }
                } catch (const host::LoadError& error) {
                    console.err << kProgram << ": " << error.what() << '\n' << std::flush;
                    return kExitBadInput;
                }
                const int status =
                    Batch(options, console, outputs, std::move(libraries), distinct, labels,
                          commitHere,
                          console.finish ? Said(kind, options.sandbox.off) : std::nullopt)
                        .Play();
                // A child ends without returning to main, which flushes the
                // standard streams otherwise.
                return inChild && console.finish ? console.finish(status) : status;
            },
            [&] {
                try {
                    // A child finished the files it wrote; this process's
                    // copies of them are closed before they are renamed.
                    if (inChild) outputs.Finish();
                    commit();
                } catch (const OutputError& error) {
                    console.err << kProgram << ": " << error.what() << '\n';
                }
            });
    } catch (const host::sandbox::SandboxError& error) {
        console.err << kProgram << ": the sandbox: " << error.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace torvasin::arena
