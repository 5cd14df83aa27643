/*
 * Runs tasks as separate processes and reports how each one ended. Natively, Start opens the
 * task's files, takes an idle server or spawns one, and sends it the arguments and descriptors
 * over a socket. Task::Ended then reads the start notice and the exit status from that socket, and
 * the status makes the server idle again. Stopping a running task ends its server too. Tasks point
 * at servers owned by TaskProcesses, so they must go before it. On Windows the calls pass through
 * to one Worker per task.
 */
#include "program/Tasks.h"

#include "program/Workers.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "SystemError.h"
#include "program/TaskMessages.h"

extern char** environ;
#endif

namespace torvasin::arena {

#if defined(_WIN32)

struct TaskProcesses::Servers {
    std::string program;
    SandboxOptions sandbox;
};

struct Task::Process {
    std::unique_ptr<Worker> worker;
};

TaskProcesses::TaskProcesses(std::string program, const SandboxOptions& sandbox,
                             std::vector<std::string>)
    : servers_(std::make_unique<Servers>(Servers{std::move(program), sandbox})) {}

TaskProcesses::~TaskProcesses() = default;

long TaskProcesses::NextParent() { return static_cast<long>(GetCurrentProcessId()); }

std::unique_ptr<Task> TaskProcesses::Start(const std::vector<std::string>& arguments,
                                           const std::string& out, const std::string& err) {
    auto process = std::make_unique<Task::Process>();
    process->worker =
        std::make_unique<Worker>(servers_->program, arguments, out, err, servers_->sandbox);
    return std::make_unique<Task>(std::move(process));
}

void TaskProcesses::Pause() { PauseForWorkers(); }

Task::Task(std::unique_ptr<Process> process) : process_(std::move(process)) {}
Task::~Task() = default;
std::optional<int> Task::Ended() { return process_->worker->Ended(); }
void Task::Stop() { process_->worker->Stop(); }

#else

namespace {

using task::Descriptor;

std::string Quoted(const std::string& path) { return "'" + path + "': "; }

// One job's server, as this process sees it.
struct Server {
    pid_t pid = -1;
    Descriptor socket;  // this process's end
    // The read end of a pipe that the server and every process it starts
    // hold open: at its end nothing of them is left.
    Descriptor alive;
    bool busy = false;
    // Set once the process has been waited for. Its pid may then belong to another process, so
    // nothing may signal it or wait for it again.
    bool gone = false;
};

// Waits for the server's end and for everything it started; its exit
// status.
int Reap(Server& server) {
    // Both waits below block without a limit, so the server must be ending already. An exit with 3
    // gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
    int waited = 0;
    while (waitpid(server.pid, &waited, 0) < 0 && errno == EINTR) {
    }
    char drain[256];
    for (;;) {
        // read returns 0 only when the last write end has closed, so this goes on blocking while a
        // task's process outlives the server.
        const ssize_t got = read(server.alive.fd, drain, sizeof drain);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    server.gone = true;
    server.busy = false;
    server.socket.Close();
    server.alive.Close();
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

}  // namespace

struct TaskProcesses::Servers {
    std::string program;
    bool sandboxed = true;
    std::vector<std::string> shown;
    // Held by pointer so that a Server keeps its address when the vector grows, since running
    // tasks hold that address. Servers that are gone stay listed.
    std::vector<std::unique_ptr<Server> > all;

    Server& Idle() {
        for (const auto& server : all) {
            if (server->gone || server->busy) continue;
            // One that ended while idle (killed by someone) serves no more.
            int waited = 0;
            // This call also reaps a server found dead, so it must be marked gone here, or the
            // destructor would wait for the same pid again.
            if (waitpid(server->pid, &waited, WNOHANG) == server->pid) {
                server->gone = true;
                server->socket.Close();
                server->alive.Close();
                continue;
            }
            return *server;
        }
        all.push_back(Spawn());
        return *all.back();
    }

    std::unique_ptr<Server> Spawn() const {
        auto server = std::make_unique<Server>();
        int pair[2];
        // SOCK_SEQPACKET keeps message boundaries, so a start notice and a status sent one after
        // the other arrive as two reads.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            throw WorkerError(Quoted(program) + host::ErrnoReason(errno));
        }
        server->socket.fd = pair[0];
        // Closed in this process on return. While a copy stayed open here, the death of the server
        // would not show on the other end.
        const Descriptor serverEnd{pair[1]};
        int alive[2];
        if (pipe2(alive, O_CLOEXEC) != 0)
            throw WorkerError(Quoted(program) + host::ErrnoReason(errno));
        server->alive.fd = alive[0];
        const Descriptor held{alive[1]};
        // A pipe closed on exec tells whether the child got that far.
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            throw WorkerError(Quoted(program) + host::ErrnoReason(errno));
        const Descriptor reportRead{report[0]};
        Descriptor reportWrite{report[1]};
        const Descriptor empty{open("/dev/null", O_RDONLY | O_CLOEXEC)};
        if (empty.fd < 0) throw WorkerError(Quoted("/dev/null") + host::ErrnoReason(errno));

        // Everything execve needs is built before the fork, as the child may not allocate memory.
        // argv points into these strings, so they must stay unchanged until the exec.
        std::string parent = std::to_string(getpid());
        std::string kind = sandboxed ? "full" : "none";
        std::string self = program;
        std::string word = kTaskServer;
        std::vector<std::string> shownWords = shown;
        std::vector<char*> argv = {self.data(), word.data(), kind.data(), parent.data()};
        for (std::string& shownWord : shownWords) argv.push_back(shownWord.data());
        argv.push_back(nullptr);
        const pid_t parentPid = getpid();
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls from here to exec.
            int failure = 0;
            // The death signal covers only a parent that ends after prctl; comparing the parent's
            // pid catches one that ended between the fork and that call.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parentPid) _exit(127);
            // Each moved above the places it goes to first, so that none is
            // lost in the moves.
            const int socketEnd = fcntl(serverEnd.fd, F_DUPFD, 10);
            const int aliveEnd = fcntl(held.fd, F_DUPFD, 10);
            // Standard output and error stay this process's, for the
            // server's own last words; closed ones are held by the empty file,
            // so that no task's descriptor comes in their place.
            for (int at = 1; at < 3; ++at) {
                if (fcntl(at, F_GETFD) < 0) dup2(empty.fd, at);
            }
            if (socketEnd < 0 || aliveEnd < 0 || dup2(empty.fd, 0) < 0 ||
                dup2(socketEnd, task::kSocket) < 0 || dup2(aliveEnd, task::kAlive) < 0) {
                failure = errno;
            }
            if (failure == 0) {
                // Nothing else of this process goes to the server.
                syscall(SYS_close_range, task::kAlive + 1, ~0U, task::kCloseRangeCloexec);
                execve(self.c_str(), argv.data(), environ);
                failure = errno;
            }
            (void)!write(reportWrite.fd, &failure, sizeof failure);
            _exit(127);
        }
        const int forked = errno;
        // The read below reaches its end only when no write end is open, so this copy has to go
        // first.
        reportWrite.Close();
        if (child < 0) throw WorkerError(Quoted(program) + host::ErrnoReason(forked));
        server->pid = child;
        int failure = 0;
        ssize_t got = 0;
        while ((got = read(reportRead.fd, &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (got == sizeof failure) {
            kill(child, SIGKILL);
            Reap(*server);
            throw WorkerError(Quoted(program) + host::ErrnoReason(failure));
        }
        return server;
    }
};

struct Task::Process {
    // Not owned. The Server belongs to TaskProcesses, which therefore has to outlive the task.
    Server* server = nullptr;
    Descriptor pidfd;  // the task's process, to stop it
    std::optional<int> status;
};

TaskProcesses::TaskProcesses(std::string program, const SandboxOptions& sandbox,
                             std::vector<std::string> shown)
    : servers_(std::make_unique<Servers>()) {
    servers_->program = std::move(program);
    servers_->shown = std::move(shown);
    servers_->sandboxed = !sandbox.off;
}

TaskProcesses::~TaskProcesses() {
    // An idle server ends at the end of its socket.
    for (const auto& server : servers_->all) {
        if (server->gone) continue;
        if (server->busy) kill(server->pid, SIGKILL);
        server->socket.Close();
        Reap(*server);
    }
}

// Idle may start a server here. It searches in list order, so the next Start gets this same server
// as long as it lives and no Ended frees an earlier one in between.
long TaskProcesses::NextParent() { return static_cast<long>(servers_->Idle().pid); }

std::unique_ptr<Task> TaskProcesses::Start(const std::vector<std::string>& arguments,
                                           const std::string& out, const std::string& err) {
    Descriptor files[3];
    const char* paths[3] = {"/dev/null", out.c_str(), err.c_str()};
    for (int at = 0; at < 3; ++at) {
        const int flags = at == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        // Opened before a server is chosen, so a bad path throws without starting a server.
        files[at].fd = open(paths[at], flags | O_CLOEXEC, 0600);
        if (files[at].fd < 0) throw WorkerError(Quoted(paths[at]) + host::ErrnoReason(errno));
    }
    const std::string message = task::Words(arguments);
    const int sending[3] = {files[0].fd, files[1].fd, files[2].fd};
    Server& server = servers_->Idle();
    // Sent, and not waited for: the server starts the task's process while
    // this one goes on with the others.
    const int sent = task::Send(server.socket.fd, message, sending, 3);
    if (sent == 0) {
        server.busy = true;
        auto process = std::make_unique<Task::Process>();
        process->server = &server;
        return std::make_unique<Task>(std::move(process));
    }
    // Only the message was refused here, so the server is left idle for the next task. After other
    // errors it is killed and reaped.
    if (sent == EMSGSIZE) {
        throw WorkerError(Quoted(servers_->program) + "the arguments are too long");
    }
    kill(server.pid, SIGKILL);
    Reap(server);
    throw WorkerError(Quoted(servers_->program) + "its task server ended");
}

void TaskProcesses::Pause() {
    std::vector<pollfd> busy;
    for (const auto& server : servers_->all) {
        // A socket becomes readable when a message comes or the server's end closes. With no busy
        // server the list is empty and poll just waits out its millisecond.
        if (server->busy && !server->gone) busy.push_back({server->socket.fd, POLLIN, 0});
    }
    // (An interrupt ends the wait at once.)
    poll(busy.data(), busy.size(), 1);
}

Task::Task(std::unique_ptr<Process> process) : process_(std::move(process)) {}

Task::~Task() {
    if (!process_->status) Stop();
}

std::optional<int> Task::Ended() {
    // Once the status is known the server may already be running another task, so this one must
    // not read from the socket again.
    if (process_->status) return process_->status;
    Server& server = *process_->server;
    // A short task may have both messages waiting: the first pass takes the "S" with its
    // descriptor, the second takes the status, and the same call returns it.
    for (;;) {
        std::string text;
        std::array<int, 3> fds{};
        const ssize_t got = task::Receive(server.socket.fd, text, fds, MSG_DONTWAIT, 16);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        if (got == 1 && text == "S") {
            // Started: its descriptor, to stop it by.
            process_->pidfd.Close();
            process_->pidfd.fd = fds[0];
            for (std::size_t at = 1; at < fds.size(); ++at) {
                if (fds[at] >= 0) close(fds[at]);
            }
            continue;
        }
        for (const int fd : fds) {
            if (fd >= 0) close(fd);
        }
        if (got == sizeof(int)) {
            int status = 0;
            std::memcpy(&status, text.data(), sizeof status);
            process_->status = status;
            // Freed only after this task's status has been read, so that the next task does not
            // take it for its own.
            server.busy = false;
        } else {
            // The server is gone, and the task with it.
            process_->status = Reap(server);
        }
        process_->pidfd.Close();
        return process_->status;
    }
}

void Task::Stop() {
    if (Ended()) return;
    Server& server = *process_->server;
    // The descriptor is missing until the start notice has been read. Killing the server covers
    // that case, since its child is bound to it.
    if (process_->pidfd.fd >= 0)
        syscall(SYS_pidfd_send_signal, process_->pidfd.fd, SIGKILL, nullptr, 0);
    kill(server.pid, SIGKILL);
    Reap(server);
    process_->pidfd.Close();
    // Replaces what Reap returned, which is the server's status. A stopped task reads as 128 + 9 =
    // 137.
    process_->status = 128 + SIGKILL;
}

#endif

}  // namespace torvasin::arena
