/*
 * Runs the runs of a batch as separate worker processes, at most `jobs` at once, and hands each
 * finished one on in run order. A WorkerFolder gives the batch a temporary folder and ties its
 * removal to the life of this process. RunWorkers builds the command line of each worker and
 * leaves the starting, polling and stopping to RunProgramWorkers, which names each worker's output
 * files by run number in that folder. ResultText and ParseResult are the two ends of one text
 * format for a run's result, and TakeWorkerFile reads such a per-run file and removes it.
 */
#include "program/Jobs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "adapter/ProgramName.h"
#include "outputs/OutputFile.h"
#include "program/CommandLine.h"
#include "program/Tasks.h"
#include "program/Workers.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace torvasin::arena {

// Run 3 and "err" give FOLDER/3.err. OnParentGone in Emergency.cpp builds the same pattern by
// hand, so the two must change together.
std::string WorkerFilePath(const std::string& folder, std::int64_t run, const char* what) {
    return (std::filesystem::path(folder) / (std::to_string(run) + "." + what)).string();
}

// Three lines: the seed, the alive counts, the failed counts. Seed 7 with alive {3, 0} and failed
// {1, 2} becomes "7", "3 0 ", "1 2 ". The number of kinds is not written, so the reader has to
// know it.
std::string ResultText(const RunResult& result) {
    std::string text = std::to_string(result.seed);
    for (const auto* values : {&result.aliveByKind, &result.failedByKind}) {
        text += '\n';
        for (const std::int64_t value : *values) text += std::to_string(value) + ' ';
    }
    return text + '\n';
}

// `kinds` must be the writer's count: the numbers are read by whitespace alone, so a smaller count
// would take alive values for failed ones without an error.
RunResult ParseResult(const std::string& text, std::size_t kinds) {
    std::istringstream in(text);
    RunResult result;
    in >> result.seed;
    result.aliveByKind.resize(kinds);
    result.failedByKind.resize(kinds);
    for (std::int64_t& value : result.aliveByKind) in >> value;
    for (std::int64_t& value : result.failedByKind) in >> value;
    // Once one read fails the later ones do nothing, so this single check covers an empty or
    // cut-off text as well.
    if (!in) throw std::runtime_error("a worker of the batch left no result");
    return result;
}

// Meant to be called once per file, as the file is removed after it is read.
std::string TakeWorkerFile(const std::string& folder, std::int64_t run, const char* what) {
    const std::string path = WorkerFilePath(folder, run, what);
    std::string text;
    {
        // The inner scope closes the file before the removal below; Windows does not remove a file
        // held open like this.
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) throw OutputError("cannot read '" + path + "'");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) throw OutputError("cannot read '" + path + "'");
    }
    std::error_code ignored;  // the folder goes at the end anyway
    std::filesystem::remove(path, ignored);
    return text;
}

WorkerFolder::WorkerFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) throw std::runtime_error("no temporary folder: " + error.message());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path path =
            base / (std::string(kProgram) + "-" + std::to_string(getpid()) + "-" +
                    std::to_string(attempt));
        // True only when this call made the folder. A folder already there gives false without an
        // error, and the next number is tried: after PROGRAM-4242-0 comes PROGRAM-4242-1.
        if (std::filesystem::create_directory(path, error)) {
            path_ = path.string();
#if defined(_WIN32)
            // The workers may run at low integrity; they write here.
            host::sandbox::OpenToChildren(path_.c_str());
#endif
            // Needs path_ set: the reaper works from the copy it gets at the fork.
            StartReaper();
            return;
        }
        if (error) {
            throw std::runtime_error("cannot make a folder in '" + base.string() +
                                     "': " + error.message());
        }
    }
    throw std::runtime_error("cannot make a folder in '" + base.string() + "'");
}

// The last line that is not empty, or an empty string when the file cannot be opened or holds
// none.
std::string LastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// The folder goes with this process however it ends, SIGKILL too: a
// child of its own, which runs no plug-in, waits for the end of a pipe
// that only this process holds, and then removes the folder. (The workers
// are sandboxed and may remove nothing; they end with this process.)
void WorkerFolder::StartReaper() {
#if !defined(_WIN32)
    int ends[2];
    // Close-on-exec keeps the write end out of programs started later; a copy there would hold the
    // pipe open after this process is gone. Without a pipe there is no reaper, and only the
    // destructor removes the folder.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // The reaper is a grandchild, on its own: it is none of the children
    // this process waits for or stops.
    const pid_t between = fork();
    if (between == 0) {
        if (fork() != 0) _exit(0);
        // The reaper's own copy of the write end has to go, or its read would never see the end of
        // the pipe.
        close(ends[1]);
        // A session of its own keeps the terminal's Ctrl-C from ending the reaper too.
        setsid();
        // A byte: this process removed the folder itself. The end of the
        // pipe: it is gone.
        char byte = 0;
        ssize_t got = 0;
        while ((got = read(ends[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        // The workers end by the same parent-death signal, and a sandboxed
        // worker opened all its files before its plug-ins loaded: none is
        // made after this.
        if (got != 1) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        _exit(0);
    }
    close(ends[0]);
    if (between < 0) {
        close(ends[1]);
        return;
    }
    // Collects the process in between, which exits at once, so that no zombie is left.
    int status = 0;
    while (waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    reaperPipe_ = ends[1];
#endif
}

// The folder goes first and the byte follows, so a death between the two still leaves the reaper
// to finish the removal. Without the byte the reaper would remove the path again, whatever stood
// there by then.
WorkerFolder::~WorkerFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
#if !defined(_WIN32)
    if (reaperPipe_ >= 0) {
        (void)!write(reaperPipe_, "x", 1);
        close(reaperPipe_);
    }
#endif
}

namespace {

// `finished` counts the runs taken in order: with run 1 still going and runs 2 and 3 ended, the
// message says 0.
WorkersOutcome Interrupted(WorkersOutcome outcome, std::int64_t runs) {
    outcome.end = WorkersOutcome::End::kInterrupted;
    outcome.message = std::string(kProgram) + ": interrupted with " +
                      std::to_string(outcome.finished) + " of " + std::to_string(runs) +
                      " runs finished; the output files were left as they were";
    return outcome;
}

}  // namespace

// A worker's own exit status stays in workerStatus; the batch itself reports kExitFailed for any
// failure.
int WorkersOutcome::Status() const {
    return end == End::kDone          ? kExitSuccess
           : end == End::kInterrupted ? kExitInterrupted
                                      : kExitFailed;
}

WorkersOutcome RunWorkers(const std::vector<std::string>& arguments, std::int64_t runs,
                          std::int64_t jobs, const std::string& folder,
                          const SandboxOptions& sandbox, const std::function<bool()>& interrupted,
                          const std::function<void(std::int64_t)>& finished,
                          const std::function<void(std::int64_t)>& take) {
    // `finished` is told how many runs have ended, not which: runs ending as 3, 1, 2 report 1, 2,
    // 3.
    std::int64_t done = 0;
    return RunProgramWorkers(
        ThisProgram(), runs, jobs, folder, sandbox,
        [&](std::int64_t run, long parent) {
            std::vector<std::string> words = arguments;
            words.push_back("--batch-worker");
            words.push_back(std::to_string(run) + ":" + std::to_string(parent) + ":" + folder);
            return words;
        },
        interrupted, [&](std::int64_t) { finished(++done); }, take);
}

WorkersOutcome RunProgramWorkers(const std::string& program, std::int64_t runs, std::int64_t jobs,
                                 const std::string& folder, const SandboxOptions& sandbox,
                                 const TaskWords& words, const std::function<bool()>& interrupted,
                                 const std::function<void(std::int64_t)>& ended,
                                 const std::function<void(std::int64_t)>& take) {
    // Declared first, so that the tasks are stopped before their servers go.
    TaskProcesses processes(program, sandbox, runs > 0 ? words(1, 0) : std::vector<std::string>());
    // Indexed by run number from 1, so slot 0 stays empty. A slot is also null before its run
    // starts and after it is taken.
    std::vector<std::unique_ptr<Task>> workers(static_cast<std::size_t>(runs) + 1);
    std::vector<bool> over(static_cast<std::size_t>(runs) + 1, false);
    std::int64_t started = 0;
    std::int64_t running = 0;
    WorkersOutcome outcome;
    // Stops every worker still running (the destructors wait for them).
    const auto stopAll = [&workers] {
        for (auto& worker : workers) {
            if (worker != nullptr) worker->Stop();
        }
    };
    try {
        while (outcome.finished < runs) {
            // With 2 jobs and 5 runs, runs 1 and 2 start, and run 3 follows when either ends.
            // `jobs` must be at least 1, or nothing would start.
            while (running < jobs && started < runs) {
                ++started;
                workers[static_cast<std::size_t>(started)] = processes.Start(
                    words(started, processes.NextParent()), WorkerFilePath(folder, started, "out"),
                    WorkerFilePath(folder, started, "err"));
                ++running;
            }
            if (interrupted()) {
                stopAll();
                return Interrupted(outcome, runs);
            }
            bool any = false;
            // Begins after the last run taken, since the tasks before it are already reset and
            // must not be asked.
            for (std::int64_t run = outcome.finished + 1; run <= started; ++run) {
                const auto at = static_cast<std::size_t>(run);
                if (over[at]) continue;
                const std::optional<int> status = workers[at]->Ended();
                if (!status) continue;
                any = true;
                over[at] = true;
                --running;
                // Tested before the general failure below, so that a worker ending with this
                // status makes the batch interrupted, not failed.
                if (*status == 130) {
                    stopAll();
                    return Interrupted(outcome, runs);
                }
                // The first failure found ends the batch, and runs that ended but were not yet
                // taken are dropped. Of two failures in one pass the lower run number is reported.
                if (*status != 0) {
                    stopAll();
                    outcome.end = WorkersOutcome::End::kFailed;
                    outcome.workerStatus = *status;
                    outcome.failedRun = run;
                    outcome.message = LastLine(WorkerFilePath(folder, run, "err"));
                    if (outcome.message.empty()) {
                        outcome.message = std::string(kProgram) + ": run " + std::to_string(run) +
                                          " of the batch ended with exit status " +
                                          std::to_string(*status);
                    }
                    return outcome;
                }
                ended(run);
            }
            // `ended` follows the order of ending, `take` the order of runs: if runs 2 and 3 end
            // first, nothing is taken until run 1 ends, then all three in one go. The bound is
            // tested first to keep the index inside `over`.
            while (outcome.finished < runs &&
                   over[static_cast<std::size_t>(outcome.finished + 1)]) {
                ++outcome.finished;
                take(outcome.finished);
                workers[static_cast<std::size_t>(outcome.finished)].reset();
            }
            // After a pass in which a run ended, the loop goes straight on to fill the free place.
            if (!any) processes.Pause();
        }
    } catch (...) {
        // The callbacks may throw; stopping the workers first spares the unwinding a wait for
        // whole runs.
        stopAll();
        throw;
    }
    return outcome;
}

}  // namespace torvasin::arena
