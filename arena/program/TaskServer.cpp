#include <string>
#include <string_view>
#include <vector>

#include "program/CommandLine.h"
#include "program/Tasks.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "Sandbox.h"
#include "program/TaskMessages.h"
#endif

namespace torvasin::arena {

#if defined(_WIN32)

int ServeTasks(int, char**, ProgramMain) { return kExitBadInput; }

#else

namespace {

// The interrupts. One that a process sent to the server goes on to the
// task under way, whose process would have had it before there were servers;
// one from the terminal reached that process already, with the whole group.
constexpr int kInterrupts[] = {SIGINT, SIGTERM};
std::atomic<pid_t> underWay{0};

extern "C" void OnInterrupt(int number, siginfo_t* info, void*) {
    const pid_t task = underWay.load();
    if (task > 0 && info != nullptr && info->si_code <= 0) kill(task, number);
}

// In the task's process, forked: takes its files as its standard streams
// and runs the program with the task's arguments; does not return.
[[noreturn]] void RunTask(const char* program, host::sandbox::Kind kind, long server,
                          const std::string& text, const std::array<int, 3>& fds, ProgramMain main,
                          const sigset_t& mask) {
    if (!host::sandbox::EnterChild(kind, server)) _exit(1);
    for (int at = 0; at < 3; ++at) {
        if (fds[static_cast<std::size_t>(at)] < 0 ||
            dup2(fds[static_cast<std::size_t>(at)], at) < 0) {
            _exit(127);
        }
    }
    // It talks to no one: only the pipe of its life stays, and not past an
    // exec.
    close(task::kSocket);
    fcntl(task::kAlive, F_SETFD, FD_CLOEXEC);
    for (const int fd : fds) {
        if (fd > 2) close(fd);
    }
    for (const int number : kInterrupts) signal(number, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::vector<std::string> words{program};
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        words.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::exit(main(static_cast<int>(words.size()), argv.data()));
}

}  // namespace

int ServeTasks(int argc, char** argv, ProgramMain main) {
    if (argc < 4) return kExitBadInput;
    host::sandbox::Kind kind = std::string_view(argv[2]) == "full" ? host::sandbox::Kind::kFull
                                                                   : host::sandbox::Kind::kNone;
    const long parent = std::strtol(argv[3], nullptr, 10);
    if (!host::sandbox::EnterChild(kind, parent)) return kExitFailed;
    // Made once, here: every task's process shares them.
    if (kind != host::sandbox::Kind::kNone) host::sandbox::ShareNamespaces(kind);
    for (const int number : kInterrupts) {
        struct sigaction action = {};
        action.sa_sigaction = &OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    const long self = getpid();
    for (;;) {
        std::string text;
        std::array<int, 3> fds{};
        const ssize_t got = task::Receive(task::kSocket, text, fds);
        if (got <= 0) {
            // The end of the socket: the process served is done with this one.
            return got == 0 ? kExitSuccess : kExitFailed;
        }
        // An interrupt waits while the task's process starts, so that it
        // goes to that process.
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (const int number : kInterrupts) sigaddset(&interrupts, number);
        sigset_t before;
        sigprocmask(SIG_BLOCK, &interrupts, &before);
        const pid_t child = fork();
        if (child == 0) RunTask(argv[0], kind, self, text, fds, main, before);
        underWay.store(child > 0 ? child : 0);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        for (const int fd : fds) {
            if (fd >= 0) close(fd);
        }
        const int pidfd = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
        task::Send(task::kSocket, "S", &pidfd, pidfd >= 0 ? 1 : 0);
        if (pidfd >= 0) close(pidfd);
        int status = 127;
        if (child > 0) {
            int waited = 0;
            while (waitpid(child, &waited, 0) < 0 && errno == EINTR) {
            }
            status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
        }
        underWay.store(0);
        task::Send(task::kSocket,
                   std::string(reinterpret_cast<const char*>(&status), sizeof status), nullptr, 0);
    }
}

#endif

}  // namespace torvasin::arena
