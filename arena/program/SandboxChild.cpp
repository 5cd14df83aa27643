#include "program/SandboxChild.h"

#include <chrono>
#include <string>

#include "outputs/Temporaries.h"
#include "program/Interrupt.h"

#if defined(_WIN32)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "program/Jobs.h"
#include "program/Workers.h"
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace torvasin::arena {

#if defined(_WIN32)

namespace {

// Before the reason a child writes, so that what a plug-in wrote while it
// loaded is not taken for it.
constexpr char kReasonMark = '\x1e';

}  // namespace

void CheckLibraries(const std::vector<KindLibrary>& kinds, const SandboxOptions& sandbox) {
    if (sandbox.off) {
        // The libraries stay: a thread that a plug-in started while it
        // loaded would run on in unmapped code.
        Libraries loaded(kinds);
        loaded.KeepLoaded();
        return;
    }
    // In a child of its own, started as the workers are (Workers.h).
    const WorkerFolder folder;
    const std::string out = WorkerFilePath(folder.Path(), 0, "out");
    const std::string err = WorkerFilePath(folder.Path(), 0, "err");
    std::vector<std::string> words{kCheckLibrariesWord};
    for (const KindLibrary& kind : kinds)
        words.insert(words.end(), {kind.path, kind.label, kind.option});
    int status = 1;
    {
        Worker child(ThisProgram(), words, out, err, sandbox);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(sandbox.limits.loadMs + 1000);
        std::optional<int> ended;
        while (!(ended = child.Ended())) {
            if (std::chrono::steady_clock::now() > deadline) {
                child.Stop();
                break;
            }
            PauseForWorkers();
        }
        if (ended) status = *ended;
    }
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t mark = text.rfind(kReasonMark);
    if (status == 2 && mark != std::string::npos) throw host::LoadError(text.substr(mark + 1));
}

int CheckLibrariesChild(int argc, char** argv) {
    std::vector<KindLibrary> kinds;
    for (int at = 1; at + 2 < argc; at += 3)
        kinds.push_back({argv[at], argv[at + 1], argv[at + 2]});
    try {
        Libraries loaded(kinds);
        loaded.KeepLoaded();
    } catch (const host::LoadError& error) {
        std::fflush(stdout);
        std::fputc(kReasonMark, stdout);
        std::fputs(error.what(), stdout);
        std::fflush(stdout);
        return 2;
    }
    return 0;
}

int PlayInChild(const SandboxOptions&, const Play& play, const std::function<void()>& commit) {
    return play(commit, host::sandbox::Kind::kNone);
}

#else

namespace {

// A pipe's two ends, closed when they go out of scope.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw host::sandbox::SandboxError(std::string("a pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        for (const int end : ends) {
            if (end >= 0) close(end);
        }
    }
    void Close(int end) {
        close(ends[end]);
        ends[end] = -1;
    }
};

void WriteAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t written = write(fd, text.data() + at, text.size() - at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        at += static_cast<std::size_t>(written);
    }
}

int Wait(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

void CheckLibraries(const std::vector<KindLibrary>& kinds, const SandboxOptions& sandbox) {
    if (sandbox.off) {
        const Libraries loaded(kinds);
        return;
    }
    host::sandbox::Kind kind = sandbox.Kind();
    Pipe reason;
    std::fflush(nullptr);
    const long parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        throw host::LoadError(std::string("cannot check the plug-ins: ") + std::strerror(errno));
    if (child == 0) {
        reason.Close(0);
        // What the sandbox says of the child goes nowhere: the processes
        // that load the library again tell it.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2);
        if (!host::sandbox::EnterChild(kind, parent)) _exit(1);
        try {
            LoadSandboxed(sandbox, [&] {
                Libraries loaded(kinds);
                loaded.KeepLoaded();
            });
        } catch (const host::LoadError& error) {
            WriteAll(reason.ends[1], error.what());
            _exit(2);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    reason.Close(1);
    std::string text;
    char buffer[512];
    pollfd watch = {reason.ends[0], POLLIN, 0};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(sandbox.limits.loadMs + 1000);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const int ready = poll(&watch, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t got = read(reason.ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const int status = Wait(child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2 && !text.empty()) {
        throw host::LoadError(text);
    }
}

int PlayInChild(const SandboxOptions& sandbox, const Play& play,
                const std::function<void()>& commit) {
    if (sandbox.off) return play(commit, host::sandbox::Kind::kNone);
    // No probe first: the child falls back itself where namespaces are
    // refused, and tells play.
    host::sandbox::Kind kind = host::sandbox::Kind::kFull;
    Pipe told;
    std::fflush(nullptr);
    const long parent = getpid();
    // An interrupt that comes while the child starts waits, and then goes to
    // it as the later ones do: the child is the one to end the run.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    const pid_t child = fork();
    if (child < 0) {
        const int failure = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        throw host::sandbox::SandboxError(std::string("cannot start the run: ") +
                                          std::strerror(failure));
    }
    if (child == 0) {
        // (What was sent to this process before is not the child's.)
        sigprocmask(SIG_SETMASK, &before, nullptr);
        told.Close(0);
        // The outputs' temporary files are this process's parent's to remove.
        temporaries::Disown();
        if (!host::sandbox::EnterChild(kind, parent)) {
            WriteAll(2, "torvasin-arena: the sandbox could not be set up\n");
            _exit(1);
        }
        const int status = play([&] { WriteAll(told.ends[1], "C"); }, kind);
        _exit(status);
    }
    told.Close(1);
    // Each interrupt goes to the child, which ends the run as it would have
    // here; this process only waits for it.
    ForwardInterrupts(child);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    char byte = 0;
    ssize_t got = 0;
    while ((got = read(told.ends[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    const int status = Wait(child);
    ForwardInterrupts(0);
    if (WIFSIGNALED(status)) {
        temporaries::RemoveAll();
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    if (got == 1 && byte == 'C') commit();
    return WEXITSTATUS(status);
}

#endif

}  // namespace torvasin::arena
