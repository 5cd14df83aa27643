// The runs of a batch in processes of their own (--jobs N). Each worker is
// the program again, with the options as given and --batch-worker R:FOLDER:
// it plays run R alone, as a process of that one run would, and writes its
// parts into FOLDER (PartPath); the batch takes them in run order.
#ifndef TORVASIN_ARENA_JOBS_H
#define TORVASIN_ARENA_JOBS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvasin::arena {

// Processes a batch runs at once at most.
inline constexpr std::int64_t kMaxJobs = 64;

// "FOLDER/R.WHAT": one part of run R (from 1). The parts: "out" and "err"
// (the worker's standard output and error), "stats", "organisms",
// "summary" (its CSV summary rows), "result" (ResultText), and for run 1
// "svg" and "html".
std::string PartPath(const std::string& folder, std::int64_t run, const char* what);

// A new folder for the workers' parts in the system's temporary folder,
// removed with everything in it when the object goes. Throws
// std::runtime_error when none can be made.
class PartsFolder {
public:
    PartsFolder();
    ~PartsFolder();
    PartsFolder(const PartsFolder&) = delete;
    PartsFolder& operator=(const PartsFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct WorkersOutcome {
    enum class End { kDone, kInterrupted, kFailed };
    End end = End::kDone;
    std::int64_t finished = 0;  // runs taken, in order
    std::string error;          // kFailed: the failed worker's last line of error
};

// Runs 1 to `runs`, at most `jobs` at a time, each the program with
// `arguments` and --batch-worker R:FOLDER. As soon as a run and all runs
// before it have ended, take(run) collects its parts; finished(count) tells
// how many have ended. Stops every worker when interrupted() turns true, a
// worker was interrupted (exit status 130), or a worker failed. take may
// throw; the workers are stopped then too.
WorkersOutcome RunWorkers(const std::vector<std::string>& arguments, std::int64_t runs,
                          std::int64_t jobs, const std::string& folder,
                          const std::function<bool()>& interrupted,
                          const std::function<void(std::int64_t)>& finished,
                          const std::function<void(std::int64_t)>& take);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_JOBS_H
