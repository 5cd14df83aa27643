// Child processes, each one the arena itself started with its own arguments,
// its standard output and error going to files: the live server's runs, and
// on Windows a batch's runs, a match's games and a sweep's runs (natively
// those are forked by task servers, Tasks.h). Natively each is bound to this process from its
// first instruction (it ends when this process ends) and, sandboxed, has its
// own namespaces (host/Sandbox.h, step 1; the worker takes the other steps
// itself). On Windows each is in a job of its own, which ends it when this
// process ends and, sandboxed, holds its limits.
#ifndef TORVASIN_ARENA_WORKERS_H
#define TORVASIN_ARENA_WORKERS_H

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/SandboxOptions.h"

namespace torvasin::arena {

// A child that could not be started; what() gives the system's reason.
class WorkerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file of the running program, to start again as a worker.
std::string ThisProgram();

class Worker {
public:
    // Starts `program` with `arguments` (argv[1] on), its standard input
    // empty (or read from the file `in`), its standard output and error
    // written to the files `out` and `err` (created or truncated), in the
    // sandbox `sandbox` gives. Throws WorkerError.
    Worker(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& out, const std::string& err, const SandboxOptions& sandbox,
           const std::string& in = "");
    // A worker still running is stopped and waited for.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Its exit status once it has ended, without waiting; else nothing. A
    // worker ended by a signal natively reads as 128 + the signal.
    std::optional<int> Ended();
    // Stops it at once (SIGKILL natively, TerminateProcess on Windows) and
    // waits for it.
    void Stop();

private:
    struct Process;
    std::unique_ptr<Process> process_;
};

// Waits a short while (some milliseconds) for any worker to end, so that a
// loop over Ended() neither spins nor misses an interrupt.
void PauseForWorkers();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_WORKERS_H
