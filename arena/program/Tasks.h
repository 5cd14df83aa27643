// The processes of a batch's runs, a match's games and a sweep's runs: each
// task a process of its own, as the program started with the task's
// arguments would be, its standard streams the task's files.
//
// Natively a task is not the program started afresh. Each job has a task
// server: the program started once with kTaskServer, bound to this process
// (it ends when this process ends), which takes step 1 of the sandbox once
// (host/Sandbox.h: the namespaces, shared from then on by all it starts) and
// forks a fresh child for each task. The child is bound to the server, takes
// the task's files as its standard streams, and runs the program's main with
// the task's arguments; it takes the sandbox's other steps itself, as the
// program does. Nothing carries from one task to the next: the server loads
// no plug-in, and each task's process ends with its task. The server tells
// this process each task's exit status over a socket of its own.
//
// On Windows each task is a Worker (Workers.h).
#ifndef TORVASIN_ARENA_TASKS_H
#define TORVASIN_ARENA_TASKS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program/SandboxOptions.h"

namespace torvasin::arena {

// The word that makes the program a task server: `program kTaskServer
// KIND PARENT SHOWN...`, KIND "full" (the sandbox's namespaces, where the
// system allows them) or "none" (--no-sandbox), PARENT the process it is
// bound to; the words SHOWN, which it does not read, tell a list of
// processes (ps, pgrep -f) what the server and its tasks' processes are for.
inline constexpr const char* kTaskServer = "--task-server";

// The program's main, which a task's process runs with the task's
// arguments.
using ProgramMain = int (*)(int argc, char** argv);

// The task server (natively): serves tasks until this process's end of the
// socket closes. argv is the program's own; returns the exit status.
int ServeTasks(int argc, char** argv, ProgramMain main);

class Task;

// The task servers of one batch, match or sweep, one per job at most. A task
// started is run by an idle server, or a new one. Throws WorkerError
// (Workers.h) when a server cannot be started.
class TaskProcesses {
public:
    // `shown`: the words its servers are shown with (the arguments its tasks
    // share, say).
    TaskProcesses(std::string program, const SandboxOptions& sandbox,
                  std::vector<std::string> shown);
    // The servers are ended and waited for; stop the tasks first.
    ~TaskProcesses();
    TaskProcesses(const TaskProcesses&) = delete;
    TaskProcesses& operator=(const TaskProcesses&) = delete;

    // The process id of the parent the next task started will have (a
    // batch worker's --batch-worker PARENT): its server's natively, this
    // process's on Windows.
    long NextParent();

    // Starts the program with `arguments` (argv[1] on), its standard input
    // empty, its standard output and error written to the files `out` and
    // `err` (created or truncated here, so that a bad one is told with its
    // name). Throws WorkerError.
    std::unique_ptr<Task> Start(const std::vector<std::string>& arguments, const std::string& out,
                                const std::string& err);

    // Waits a millisecond at most, and less when a task ends sooner, so
    // that a loop over Ended() neither spins nor misses an interrupt.
    void Pause();

    struct Servers;

private:
    std::unique_ptr<Servers> servers_;
};

// A task under way, as a Worker is: a task still running is stopped when
// the object goes.
class Task {
public:
    struct Process;
    explicit Task(std::unique_ptr<Process> process);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Its exit status once it has ended, without waiting; else nothing. A
    // task ended by a signal reads as 128 + the signal.
    std::optional<int> Ended();
    // Stops it at once, and waits until nothing of it is left.
    void Stop();

private:
    std::unique_ptr<Process> process_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_TASKS_H
