// Playing a sweep's runs into its folder of runs (Sweep.h).
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "adapter/ProgramName.h"
#include "outputs/OutputFile.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Options.h"
#include "sweep/Sweep.h"

#if defined(_WIN32)
#include <process.h>
// Windows offers this function as _getpid in process.h; the define lets the code below use one
// name on every platform.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace torvasin::arena::sweep {
namespace {

// The file that marks a folder of runs as a sweep's, so that nothing else
// is ever taken for one, or removed as one.
constexpr const char* kMark = "torvasin-sweep";
// Marked compares the whole text, so changing it would make folders from earlier sweeps be refused
// as not a sweep's.
constexpr const char* kMarkText = "the finished runs of a torvasin-arena sweep\n";

// The run's tables in the folder, by option, the summary's first.
std::vector<std::string> RunOptionsOf(const Experiment& experiment) {
    // Finished and PlayedArguments both take their list from here, so the files a run is told to
    // write are exactly those looked for afterwards.
    std::vector<std::string> options{"--summary"};
    for (const auto& [option, file] : experiment.outputs) options.push_back(option);
    return options;
}

// A run is finished when each of its tables is there as a regular file. One missing table is
// enough to play the whole run again. Since the names carry the run's key, tables of other
// arguments or libraries are not taken for this run's.
bool Finished(const SweepPlan& plan, const std::string& folder, const SweepRun& run) {
    std::error_code error;
    for (const std::string& option : RunOptionsOf(plan.experiment)) {
        if (!std::filesystem::is_regular_file(RunFile(folder, run, option), error)) return false;
    }
    return true;
}

// A mark that is missing or cannot be opened reads as empty text, which differs from kMarkText, so
// the answer is then false. Binary mode keeps the newline the same on every platform.
bool Marked(const std::filesystem::path& folder) {
    std::ifstream in(folder / kMark, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == kMarkText;
}

}  // namespace

// The option loses its leading "--": for the key "4-ab", "--stats" gives "4-ab.stats.csv", while
// "--stats-organisms" gives "4-ab.organisms.csv". Changing these names would make finished runs
// look unplayed.
std::string RunFile(const std::string& folder, const SweepRun& run, const std::string& option) {
    const std::string name = option == "--stats-organisms" ? "organisms" : option.substr(2);
    return (std::filesystem::path(folder) / (run.key + "." + name + ".csv")).string();
}

// Adds to the run's own arguments what depends on where it is played. PlanSweep checks this same
// list, so a change here is tested before any run starts.
std::vector<std::string> PlayedArguments(const Experiment& experiment, const SweepRun& run,
                                         const std::string& folder) {
    std::vector<std::string> arguments = run.arguments;
    arguments.insert(arguments.end(), {"--no-svg", "--quiet"});
    for (const std::string& option : RunOptionsOf(experiment)) {
        arguments.push_back(option);
        arguments.push_back(RunFile(folder, run, option));
    }
    if (experiment.organismsMemory) arguments.push_back("--stats-organisms-memory");
    return arguments;
}

void MakeRunsFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path path(folder);
    std::error_code error;
    // A marked folder is kept with all it holds, which is how an interrupted sweep goes on where
    // it stopped.
    if (fs::exists(path, error)) {
        if (!fs::is_directory(path, error) || !Marked(path)) {
            throw BadInput("'" + folder +
                           "' is there and is not a sweep's folder of runs; move it away");
        }
        return;
    }
    // Made whole beside its place and renamed into it, so that parts of a
    // sweep started at once all find it marked.
    const fs::path made = path.string() + ".new-" + std::to_string(getpid());
    // Clears what an earlier process with the same number may have left, since create_directory
    // gives false for a folder already there. It makes one level only, so the parent folder must
    // exist.
    fs::remove_all(made, error);
    if (!fs::create_directory(made, error)) {
        throw BadInput("cannot make the folder of runs '" + made.string() +
                       "': " + error.message());
    }
    {
        // The block closes the file before the rename, as Windows does not rename a folder while a
        // file in it is open.
        std::ofstream mark(made / kMark, std::ios::binary);
        mark << kMarkText;
        if (!mark.flush()) {
            throw BadInput("cannot write into the folder of runs '" + made.string() + "'");
        }
    }
    fs::rename(made, path, error);
    // Another process may have put its folder there since the check above. Its folder holds the
    // mark and so is not empty, and the rename fails. This one's copy is then dropped and the
    // other's is used if it is marked.
    if (error) {
        fs::remove_all(made, error);
        if (!fs::is_directory(path, error) || !Marked(path)) {
            throw BadInput("cannot make the folder of runs '" + folder + "'");
        }
    }
}

void RemoveRunsFolder(const std::string& folder) {
    std::error_code error;
    // Without the mark nothing is removed, so a wrong path does no harm to another folder. A
    // failed removal is not reported.
    if (Marked(folder)) std::filesystem::remove_all(folder, error);
}

// Plays the runs from..to, both counted from 1 and included, that are not yet finished. A bound of
// 0 or less means the first or the last run, and `to` is cut to the plan's size. A range that
// begins past the last run has nothing to do and returns early.
PlayOutcome PlayRuns(const SweepPlan& plan, const PlaySettings& settings) {
    PlayOutcome outcome;
    const std::int64_t total = static_cast<std::int64_t>(plan.runs.size());
    const std::int64_t from = settings.from > 0 ? settings.from : 1;
    const std::int64_t to = settings.to > 0 ? std::min(settings.to, total) : total;
    // These point into plan.runs, which stays unchanged for the whole call.
    std::vector<const SweepRun*> todo;
    for (std::int64_t r = from; r <= to; ++r) {
        const SweepRun& run = plan.runs[static_cast<std::size_t>(r - 1)];
        if (Finished(plan, settings.folder, run)) {
            ++outcome.kept;
        } else {
            todo.push_back(&run);
        }
    }
    if (settings.playNone || todo.empty()) {
        outcome.missing = static_cast<std::int64_t>(todo.size());
        if (outcome.missing > 0) {
            outcome.end = PlayOutcome::End::kFailed;
            std::string some;
            // Names at most five runs: with 7 missing, the first five are listed, followed by ",
            // ...".
            for (std::size_t i = 0; i < todo.size() && i < 5; ++i) {
                some += (i == 0 ? "" : ", ") + std::to_string(todo[i]->run);
            }
            outcome.message = std::to_string(outcome.missing) + " of " + std::to_string(total) +
                              " runs are not in '" + settings.folder + "' (runs " + some +
                              (todo.size() > 5 ? ", ..." : "") + "); play them first";
        }
        return outcome;
    }
    const WorkerFolder workers;
    // Each run is the arena's own single run, which takes the sandbox's
    // steps itself inside the namespaces of its task's server.
    SandboxOptions sandbox;
    sandbox.off = settings.noSandbox;
    const auto words = [&](std::int64_t i, long) {
        std::vector<std::string> arguments = PlayedArguments(
            plan.experiment, *todo[static_cast<std::size_t>(i - 1)], settings.folder);
        // The option may already be among the experiment's arguments, in which case it is not
        // given twice.
        if (settings.noSandbox &&
            std::find(arguments.begin(), arguments.end(), "--no-sandbox") == arguments.end()) {
            arguments.push_back("--no-sandbox");
        }
        return arguments;
    };
    const auto show = [&] {
        if (settings.progress == nullptr) return;
        const std::int64_t done = outcome.kept + outcome.played;
        // At least 1 here, as an empty range has already returned, so the division below is sound.
        // With 2 runs kept and 1 played of 12, the line says 3 of 12 (25%).
        const std::int64_t range = to - from + 1;
        *settings.progress << "\r\033[K" << kProgram << " sweep: " << done << " of " << range
                           << " runs (" << done * 100 / range << "%)" << std::flush;
    };
    show();
    const WorkersOutcome played = RunProgramWorkers(
        plan.program, static_cast<std::int64_t>(todo.size()),
        std::min<std::int64_t>(settings.jobs, static_cast<std::int64_t>(todo.size())),
        workers.Path(), sandbox, words,
        [&] { return settings.interrupted != nullptr && settings.interrupted->load(); },
        [&](std::int64_t i) {
            // This count alone tells how many runs were played; the progress line and the missing
            // runs are both worked out from it.
            ++outcome.played;
            show();
            // A run's own lines are of no use once it has ended well.
            std::error_code ignored;
            for (const char* what : {"out", "err"}) {
                std::filesystem::remove(WorkerFilePath(workers.Path(), i, what), ignored);
            }
        },
        [](std::int64_t) {});
    if (settings.progress != nullptr) *settings.progress << "\r\033[K" << std::flush;
    // Besides runs never started, this counts those cut short or failed. Their tables are looked
    // for again at the next call.
    outcome.missing = static_cast<std::int64_t>(todo.size()) - outcome.played;
    if (played.end == WorkersOutcome::End::kInterrupted) {
        outcome.end = PlayOutcome::End::kInterrupted;
        outcome.message =
            "sweep interrupted with " + std::to_string(outcome.kept + outcome.played) + " of " +
            std::to_string(to - from + 1) + " runs finished, kept in '" + settings.folder +
            "'; the same command plays the other " + std::to_string(outcome.missing) +
            " (the output files were left as they were)";
    } else if (played.end == WorkersOutcome::End::kFailed) {
        // The worker's status for bad input is passed on as such, so the caller can tell a mistake
        // in the experiment from a run that broke.
        outcome.end = played.workerStatus == kExitBadInput ? PlayOutcome::End::kBadInput
                                                           : PlayOutcome::End::kFailed;
        // The failed run's own line, after its program's name.
        std::string line = played.message;
        const std::string prefix = std::string(kProgram) + ": ";
        // Takes off the leading program name, so that it does not stand in the middle of the
        // message built below.
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        // Matches the wording of the message for a worker that printed nothing, which speaks of a
        // batch. If that wording changes, this text must change with it.
        if (line.find(" of the batch ended with exit status ") != std::string::npos) {
            line = "it ended with exit status " + std::to_string(played.workerStatus) +
                   ", saying nothing";
        }
        // The worker's number is the run's among those played here.
        const SweepRun& run =
            *todo[static_cast<std::size_t>(std::max<std::int64_t>(played.failedRun, 1) - 1)];
        outcome.message = plan.experiment.file + ": run " + std::to_string(run.run) + " (point " +
                          std::to_string(run.point) + ", replicate " +
                          std::to_string(run.replicate) + "): " + line;
    }
    return outcome;
}

}  // namespace torvasin::arena::sweep
