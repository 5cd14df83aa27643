// The process a host shares with the plug-in: its working directory and
// environment, its standard output and error, and the stack of the thread a
// turn runs on.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "SystemError.h"
#include "checks/Common.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace torvasin::validate {
namespace {

std::string WorkingDirectory() {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

// The environment as one text, a variable a line.
std::string Environment() {
    std::string text;
#if defined(_WIN32)
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) return text;
    for (const char* at = block; *at != '\0'; at += std::strlen(at) + 1)
        text += std::string(at) + "\n";
    FreeEnvironmentStringsA(block);
#else
    for (char** at = environ; at != nullptr && *at != nullptr; ++at)
        text += std::string(*at) + "\n";
#endif
    return text;
}

// The first variable of one environment text that the other lacks.
std::string FirstDifference(const std::string& before, const std::string& after) {
    std::size_t at = 0;
    while (at < after.size()) {
        const std::size_t end = after.find('\n', at);
        const std::string line = after.substr(at, end - at);
        if (before.find(line + "\n") != 0 && before.find("\n" + line + "\n") == std::string::npos)
            return line.size() > 80 ? line.substr(0, 80) + "..." : line;
        at = end + 1;
    }
    return {};
}

Verdict ProcessState(const Options& options) {
    return OnSteadyWorld(options, [](OrgRunFn run, Probe& probe, World& world) -> Verdict {
        for (std::uint32_t t = 0; t < 100; ++t) {
            const std::string directory = WorkingDirectory();
            const std::string environment = Environment();
            world.turn = t;
            BoardTurn(t + 1, 0);
            const host::Outcome outcome = probe.Turn(run);
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
            if (const std::string now = WorkingDirectory(); now != directory) {
                std::error_code ignored;
                std::filesystem::current_path(directory, ignored);
                return Fail("the working directory was '" + directory + "' before " +
                            TurnText(t + 1) + " and '" + now + "' after it");
            }
            if (const std::string now = Environment(); now != environment) {
                std::string changed = FirstDifference(environment, now);
                if (changed.empty()) changed = "removed " + FirstDifference(now, environment);
                return Fail("the environment changed in " + TurnText(t + 1) + ": " + changed);
            }
        }
        return Pass();
    });
}

// Standard output and error, while a check plays, into a file of the run's
// folder whose size is read after each turn.
class Captured {
public:
    explicit Captured(const std::string& path) {
#if defined(_WIN32)
        file_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return;
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
        SetStdHandle(STD_ERROR_HANDLE, file_);
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file_), _O_WRONLY);
        if (fd >= 0) {
            _dup2(fd, 1);
            _dup2(fd, 2);
        }
        ok_ = true;
#else
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        dup2(fd_, 1);
        dup2(fd_, 2);
        ok_ = true;
#endif
    }
    bool Ok() const { return ok_; }
    // The bytes written so far, the streams' buffers flushed first.
    long long Bytes() const {
        std::fflush(nullptr);
#if defined(_WIN32)
        LARGE_INTEGER size{};
        return GetFileSizeEx(file_, &size) ? size.QuadPart : 0;
#else
        struct stat status {};
        return fstat(fd_, &status) == 0 ? static_cast<long long>(status.st_size) : 0;
#endif
    }

private:
    bool ok_ = false;
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

Verdict ProcessOutput(const Options& options) {
    if (options.scratch.empty()) return Skip("for a check in a process of its own");
    // Before the plug-in is loaded: a runtime of its own takes the streams
    // as they are then.
    const Captured captured(
        (std::filesystem::path(options.scratch) / "process.output.out").string());
    if (!captured.Ok()) return Skip("standard output cannot be caught in the run's folder");
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    long long before = captured.Bytes();
    for (std::uint32_t t = 0; t < 200; ++t) {
        world.turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probe.Turn(loaded.run);
        if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
        if (const long long now = captured.Bytes(); now != before) {
            const std::string text = "OrgRun wrote " + std::to_string(now - before) +
                                     " bytes to standard output or error in " + TurnText(t + 1) +
                                     ": a host's streams are its own (its output, a pipe, a "
                                     "terminal)";
            return options.outputFails ? Fail(text) : Warn(text + " (--output-fails fails it)");
        }
        before = captured.Bytes();
    }
    return Pass();
}

// Turns played on a thread of a large stack, the stack filled with a
// pattern first: the deepest byte changed is the most a turn used.
constexpr unsigned char kPattern = 0xA7;
constexpr std::size_t kStackBytes = 8u << 20;

struct StackRun {
    std::function<std::optional<Verdict>()> play;
    std::optional<Verdict> problem;
    std::size_t used = 0;
};

#if defined(_WIN32)
// The system makes the thread's stack: the area a turn will use is filled
// from a frame below this thread's, and read back once the turns are over
// (through volatile reads: the memory below the stack pointer, which no
// object of this program holds then).
__attribute__((noinline)) std::uintptr_t Paint(std::size_t bytes) {
    // An area below this frame, touched from the top down as the stack's
    // guard page wants it, and filled.
    auto* area = static_cast<volatile unsigned char*>(__builtin_alloca(bytes));
    for (std::size_t i = bytes; i-- > 0;) area[i] = kPattern;
    return reinterpret_cast<std::uintptr_t>(area);
}

DWORD WINAPI StackThread(void* argument) {
    auto& run = *static_cast<StackRun*>(argument);
    std::uintptr_t top = 0;  // the thread information block's StackBase
    asm volatile("movl %%fs:4, %0" : "=r"(top));
    const std::uintptr_t low = Paint(kStackBytes - (1u << 20));
    run.problem = run.play();
    std::uintptr_t at = low;
    while (*reinterpret_cast<const volatile unsigned char*>(at) == kPattern) ++at;
    run.used = static_cast<std::size_t>(top - at);
    return 0;
}

bool OnLargeStack(StackRun& run, std::string& error) {
    HANDLE thread = CreateThread(nullptr, kStackBytes, &StackThread, &run,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        error = host::WindowsReason(GetLastError());
        return false;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
#else
void* StackThread(void* argument) {
    auto& run = *static_cast<StackRun*>(argument);
    run.problem = run.play();
    return nullptr;
}

bool OnLargeStack(StackRun& run, std::string& error) {
    // A stack of the check's own, mapped, so that it can be filled before
    // the thread starts and read once it has ended; an unreadable page
    // below it stops a turn that overflows it.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, kStackBytes + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        error = host::ErrnoReason(errno);
        return false;
    }
    mprotect(mapped, page, PROT_NONE);
    auto* bytes = static_cast<unsigned char*>(mapped) + page;
    std::memset(bytes, kPattern, kStackBytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, bytes, kStackBytes);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, &StackThread, &run);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        munmap(mapped, kStackBytes + page);
        error = host::ErrnoReason(failed);
        return false;
    }
    pthread_join(thread, nullptr);
    std::size_t at = 0;
    while (at < kStackBytes && bytes[at] == kPattern) ++at;
    run.used = kStackBytes - at;
    munmap(mapped, kStackBytes + page);
    return true;
}
#endif

// The turns on a thread of a stack of the check's own, then the stack they
// reached.
Verdict ProcessStack(const Options& options) {
    StackRun run;
    const Verdict played =
        OnSteadyWorld(options, [&](OrgRunFn plugin, Probe& probe, World& world) -> Verdict {
            run.play = [&]() { return WorldTurns(plugin, probe, world, 200); };
            std::string error;
            if (!OnLargeStack(run, error))
                return Skip("a thread for the turns cannot be started: " + error);
            if (run.problem) return *run.problem;
            return Pass();
        });
    if (played.status != Status::kPass) return played;
    const std::size_t kib = (run.used + 1023) / 1024;
    const std::string info = "the thread's stack reached " + std::to_string(kib) + " KiB deep";
    if (kib > options.stackBudgetKib) {
        return Verdict{Status::kFail,
                       "a turn's thread needed " + std::to_string(kib) +
                           " KiB of stack, above the budget of " +
                           std::to_string(options.stackBudgetKib) +
                           " KiB (--stack-budget): it overflows a host's thread of that size",
                       info};
    }
    return Pass(info);
}

const Check kChecks[] = {
    {"process.state", 3, "the working directory and the environment are as found after each turn",
     "a host's files and its children depend on them",
     "change neither: open files by their full path; keep settings in the turn, not the "
     "environment",
     ProcessState},
    {"process.output", 3,
     "nothing is written to standard output or error in a turn (a warning; --output-fails fails "
     "it)",
     "a host's output is its own: a table, a pipe, a terminal; a write a turn slows it too",
     "write nothing in a turn; keep debug output behind a switch that is off by default",
     ProcessOutput},
    {"process.stack", 3,
     "the stack a turn's thread needs is within --stack-budget (256 KiB, a small thread's)",
     "hosts run turns on threads of small stacks, and programs built by Microsoft's compiler on a "
     "1 MiB main stack",
     "put large arrays on the heap, and recurse no deeper than a few frames a call", ProcessStack},
};

}  // namespace

std::span<const Check> ProcessChecks() { return kChecks; }

}  // namespace torvasin::validate
