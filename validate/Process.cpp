#include "Process.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ProcessArguments.h"
#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;
#endif

namespace torvasin::validate {

// Tests exited first because code has two meanings. On Linux, code 3 reads "exit status 3" when
// exited is true and "SIGQUIT" when it is false.
std::string Ending::Describe() const {
    char text[64];
    if (exited) {
        std::snprintf(text, sizeof text, "exit status %u", static_cast<unsigned>(code));
        return text;
    }
#if defined(_WIN32)
    std::snprintf(text, sizeof text, "exception 0x%08X", static_cast<unsigned>(code));
    return text;
#else
    const char* name = sigabbrev_np(static_cast<int>(code));
    // sigabbrev_np gives the name without its prefix, such as SEGV, and null for a number it does
    // not know, which is then printed as a number.
    if (name != nullptr) return std::string("SIG") + name;
    std::snprintf(text, sizeof text, "signal %u", static_cast<unsigned>(code));
    return text;
#endif
}

#if defined(_WIN32)

unsigned long ProcessNumber() { return GetCurrentProcessId(); }

std::string ProgramFile() {
    char file[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, file, MAX_PATH);
    return std::string(file, length);
}

Process::Process(const std::vector<std::string>& arguments, host::sandbox::Kind) {
    std::string line = host::WindowsArgument(ProgramFile());
    for (const std::string& argument : arguments) {
        line.push_back(' ');
        line.append(host::WindowsArgument(argument));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = null;
    startup.hStdError = null;
    // Sandboxed, the check's process is in a job of its own, with the
    // sandbox's memory limit (sandbox.system's other limits are its own),
    // which ends it, and whatever it starts, with this process; and it runs
    // with a token at low integrity where the system gives one (its files
    // are in the run's folder, opened to it).
    const auto options = std::find(arguments.begin(), arguments.end(), "--");
    const bool sandboxed = std::find(arguments.begin(), options, "--no-sandbox") == options;
    host::sandbox::Limits limits;
    limits.cpuSeconds = 0;
    host::sandbox::Child child;
    const bool started = host::sandbox::StartChild(nullptr, line.data(), &startup, 0,
                                                   sandboxed ? &limits : nullptr, child);
    const DWORD error = GetLastError();
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) throw std::runtime_error("cannot start a check: " + host::WindowsReason(error));
    handle_ = child.process;
    job_ = child.job;
}

Process::~Process() {
    if (handle_ != nullptr) {
        Ending ignored;
        if (!Ended(ignored)) Kill();
        CloseHandle(static_cast<HANDLE>(handle_));
    }
    if (job_ != nullptr) CloseHandle(static_cast<HANDLE>(job_));
}

// The zero timeout makes the wait a mere poll. Code 0xC0000005 keeps both top bits under the mask
// and so counts as an exception, while the 0xDEAD that Kill sets counts as an exit.
bool Process::Ended(Ending& ending) {
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    // An unhandled exception ends a process with the exception's code,
    // which has its top bits set; an exit code rarely does.
    ending.exited = (code & 0xC0000000u) != 0xC0000000u;
    ending.code = code;
    return true;
}

void Process::Kill() {
    TerminateProcess(static_cast<HANDLE>(handle_), 0xDEAD);
    // TerminateProcess only starts the termination, so the wait is what guarantees the process is
    // gone on return.
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
}

#else

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }

std::string ProgramFile() {
    std::error_code error;
    const auto file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("torvasin-validate") : file.string();
}

Process::Process(const std::vector<std::string>& arguments, host::sandbox::Kind kind) {
    const std::string program = ProgramFile();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) throw std::runtime_error("cannot start a check: " + host::ErrnoReason(errno));
    const long parent = getpid();
    // The check's process is bound to this one from its first instruction
    // and, sandboxed, has its own namespaces (host/Sandbox.h).
    host::sandbox::Kind own = kind;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!host::sandbox::EnterChild(own, parent)) _exit(127);
#if !defined(__SANITIZE_ADDRESS__)
        // Sandboxed, every check's process holds the sandbox's memory limit
        // from its start, before the check's own work; the other limits and
        // the filters come before its first load (Confinement.h). (Under
        // AddressSanitizer the shadow memory is terabytes of address space.)
        if (own != host::sandbox::Kind::kNone) {
            const rlim_t bytes = static_cast<rlim_t>(host::sandbox::Limits{}.memoryMiB) << 20;
            const rlimit memory{bytes, bytes};
            setrlimit(RLIMIT_AS, &memory);
        }
#endif
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    const int failure = errno;
    close(null);
    if (pid < 0) throw std::runtime_error("cannot start a check: " + host::ErrnoReason(failure));
    pid_ = pid;
}

Process::~Process() {
    if (pid_ > 0) {
        Ending ignored;
        if (!Ended(ignored)) Kill();
    }
}

bool Process::Ended(Ending& ending) {
    // With the child already reaped, this returns true and leaves ending untouched, so the caller
    // must keep the ending from the first true result.
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    // waitpid has reaped the child and the system may reuse its pid. Forgetting it keeps a later
    // Kill from signalling an unrelated process.
    pid_ = -1;
    ending.exited = WIFEXITED(status);
    ending.code =
        static_cast<std::uint32_t>(ending.exited ? WEXITSTATUS(status) : WTERMSIG(status));
    return true;
}

void Process::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the killed child, which would otherwise stay behind as a zombie. Its status is
    // dropped.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

#endif

}  // namespace torvasin::validate
