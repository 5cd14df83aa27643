#include "program/Workers.h"

#include <chrono>
#include <thread>

#include "ProcessArguments.h"
#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;
#endif

namespace torvasin::arena {

#if defined(_WIN32)

namespace {

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
    }
};

HANDLE Inheritable(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw WorkerError("'" + path + "': " + host::WindowsReason(GetLastError()));
    }
    return file;
}

// The batch's job: every worker is in it, and the system ends them all
// when the job's last handle closes, as this process ends, however it ends.
HANDLE BatchJob() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectA(nullptr, nullptr);
        if (made != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return made;
    }();
    return job;
}

}  // namespace

struct Worker::Process {
    HANDLE process = nullptr;
    std::optional<int> status;
};

std::string ThisProgram() {
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    return std::string(program, length);
}

Worker::Worker(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& out, const std::string& err, const std::string& in)
    : process_(std::make_unique<Process>()) {
    Handle input{Inheritable(in.empty() ? "NUL" : in, GENERIC_READ, OPEN_EXISTING)};
    Handle output{Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS)};
    Handle error{Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS)};
    std::string command = host::WindowsArgument(program);
    for (const std::string& argument : arguments) {
        command.push_back(' ');
        command.append(host::WindowsArgument(argument));
    }

    // The child inherits these three handles and no other.
    HANDLE inherited[] = {input.handle, output.handle, error.handle};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> list(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        throw WorkerError("'" + program + "': " + host::WindowsReason(GetLastError()));
    }
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.handle;
    startup.StartupInfo.hStdOutput = output.handle;
    startup.StartupInfo.hStdError = error.handle;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started = {};
    // Started suspended, so that it is in the job before it runs.
    const BOOL ok = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup.StartupInfo, &started);
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!ok) throw WorkerError("'" + program + "': " + host::WindowsReason(failure));
    if (const HANDLE job = BatchJob(); job != nullptr) {
        AssignProcessToJobObject(job, started.hProcess);
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    process_->process = started.hProcess;
}

Worker::~Worker() {
    if (!process_->status) Stop();
    CloseHandle(process_->process);
}

std::optional<int> Worker::Ended() {
    if (!process_->status && WaitForSingleObject(process_->process, 0) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(process_->process, &code);
        process_->status = static_cast<int>(code);
    }
    return process_->status;
}

void Worker::Stop() {
    if (Ended()) return;
    TerminateProcess(process_->process, 1);
    WaitForSingleObject(process_->process, INFINITE);
    Ended();
}

#else

namespace {

int StatusOf(int waited) {
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

// The file actions of a spawn, released when they go out of scope.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

struct Worker::Process {
    pid_t pid = -1;
    std::optional<int> status;
};

std::string ThisProgram() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw WorkerError("/proc/self/exe: " + host::ErrnoReason(error.value()));
    return program.string();
}

Worker::Worker(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& out, const std::string& err, const std::string& in)
    : process_(std::make_unique<Process>()) {
    // The files are opened here first, so that a bad one is told with its name.
    for (const std::string& path : {out, err}) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0) throw WorkerError("'" + path + "': " + host::ErrnoReason(errno));
        close(file);
    }
    FileActions files;
    const std::string input = in.empty() ? "/dev/null" : in;
    posix_spawn_file_actions_addopen(&files.actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&files.actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int error =
        posix_spawn(&process_->pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    if (error != 0) throw WorkerError("'" + program + "': " + host::ErrnoReason(error));
}

Worker::~Worker() {
    if (!process_->status) Stop();
}

std::optional<int> Worker::Ended() {
    if (!process_->status) {
        int waited = 0;
        if (waitpid(process_->pid, &waited, WNOHANG) == process_->pid) {
            process_->status = StatusOf(waited);
        }
    }
    return process_->status;
}

void Worker::Stop() {
    if (Ended()) return;
    kill(process_->pid, SIGKILL);
    int waited = 0;
    while (waitpid(process_->pid, &waited, 0) < 0 && errno == EINTR) {
    }
    process_->status = StatusOf(waited);
}

#endif

void PauseForWorkers() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace torvasin::arena
