// The runs of a batch in processes of their own (--jobs N). Each worker is
// the program again, with the options as given and --batch-worker
// R:PARENT:FOLDER (PARENT the batch's process id): it plays run R alone, as a process of that one
// run would, and writes its worker files into FOLDER (WorkerFilePath); the batch takes them in run
// order.
#ifndef TORVASIN_ARENA_JOBS_H
#define TORVASIN_ARENA_JOBS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outputs/Summary.h"
#include "program/SandboxOptions.h"

namespace torvasin::arena {

// Processes a batch runs at once at most.
inline constexpr std::int64_t kMaxJobs = 64;

// "FOLDER/R.WHAT": one worker file of run R (from 1): "out" and "err" (the
// worker's standard output and error), "result" (the run's result), and
// one per output (the table of outputs names them, Outputs.h).
std::string WorkerFilePath(const std::string& folder, std::int64_t run, const char* what);

// A worker file, whole, removed once read, so that the files of a long
// batch do not pile up; throws OutputError when it cannot be read.
std::string TakeWorkerFile(const std::string& folder, std::int64_t run, const char* what);

// The last line that is not empty of a file (a worker's standard error: the
// line that says why it failed), or nothing when it cannot be read.
std::string LastLine(const std::string& path);

// A worker's result, as the batch reads it back: the seed, then the living
// and the failed turns of each kind. ParseResult throws std::runtime_error
// for a result that is not whole.
std::string ResultText(const RunResult& result);
RunResult ParseResult(const std::string& text, std::size_t kinds);

// A new folder for the workers' files in the system's temporary folder,
// removed with everything in it when the object goes. Throws
// std::runtime_error when none can be made.
class WorkerFolder {
public:
    WorkerFolder();
    ~WorkerFolder();
    WorkerFolder(const WorkerFolder&) = delete;
    WorkerFolder& operator=(const WorkerFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    void StartReaper();
    std::string path_;
    // The pipe to the process that removes the folder if this one is killed.
    int reaperPipe_ = -1;
};

struct WorkersOutcome {
    // Whether the batch ended, was interrupted, or failed; the exit status.
    int Status() const;
    enum class End { kDone, kInterrupted, kFailed };
    End end = End::kDone;
    std::int64_t finished = 0;  // runs taken, in order
    // The line for standard error: the failed worker's last line of error,
    // or how many runs had finished when the batch was interrupted.
    std::string message;
    int workerStatus = 0;        // kFailed: the failed worker's exit status
    std::int64_t failedRun = 0;  // and its run
};

// Runs 1 to `runs`, at most `jobs` at a time, each the program with
// `arguments` and --batch-worker R:PARENT:FOLDER. The workers end with this
// process, however it ends (emergency::EndWithParent, and a job object that
// kills them on Windows). As soon as a run and all runs
// before it have ended, take(run) collects its files; finished(count) tells
// how many have ended. Stops every worker when interrupted() turns true, a
// worker was interrupted (exit status 130), or a worker failed. take may
// throw; the workers are stopped then too.
WorkersOutcome RunWorkers(const std::vector<std::string>& arguments, std::int64_t runs,
                          std::int64_t jobs, const std::string& folder,
                          const SandboxOptions& sandbox, const std::function<bool()>& interrupted,
                          const std::function<void(std::int64_t)>& finished,
                          const std::function<void(std::int64_t)>& take);

// The arguments of run R, whose process will have the parent `parent`.
using TaskWords = std::function<std::vector<std::string>(std::int64_t run, long parent)>;

// The same for runs that are whole invocations of a program of their own
// (a sweep's runs, each the arena's run with its own options): run R is
// `program` with words(R, parent), a task of its own (Tasks.h), its
// standard output and error in "FOLDER/R.out"
// and "FOLDER/R.err"; ended(R) is called as soon as run R has ended well,
// in whatever order the runs end, and take(R) once it and every run before
// it have. The status of a worker ended by a bad input (2) is the
// outcome's failure as any other.
WorkersOutcome RunProgramWorkers(const std::string& program, std::int64_t runs, std::int64_t jobs,
                                 const std::string& folder, const SandboxOptions& sandbox,
                                 const TaskWords& words, const std::function<bool()>& interrupted,
                                 const std::function<void(std::int64_t)>& ended,
                                 const std::function<void(std::int64_t)>& take);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_JOBS_H
