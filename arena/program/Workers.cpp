/*
 * Starts a program as a child process with its standard streams on files, then lets the owner poll
 * it or stop it. The constructor opens the files, starts the child and throws WorkerError if
 * either fails. Ended looks without blocking and keeps the status once it has one; Stop kills and
 * waits; the destructor calls Stop when no status is kept. On Windows a job is used to tie the
 * child to this process, and polling also checks its memory. Natively the child is forked and
 * reports a failed start through a pipe.
 */
#include "program/Workers.h"

#include <chrono>
#include <thread>

#include "Library.h"
#include "ProcessArguments.h"
#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>

#include "adapter/ProgramName.h"
#else
#include <fcntl.h>
#include <signal.h>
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
        // Windows functions report failure with either value, INVALID_HANDLE_VALUE or null, so
        // both are passed over.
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
    // Made on the first call and kept for the life of the process. A failure to make it is kept
    // too, as null, so callers have to test for that.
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
    host::sandbox::Child child;  // its job its own, sandboxed
    host::sandbox::Limits limits;
    std::string err;
    std::optional<int> status;
};

std::string ThisProgram() { return host::ProgramFile(); }

Worker::Worker(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& out, const std::string& err, const SandboxOptions& sandbox,
               const std::string& in)
    : process_(std::make_unique<Process>()) {
    Handle input{Inheritable(in.empty() ? "NUL" : in, GENERIC_READ, OPEN_EXISTING)};
    Handle output{Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS)};
    Handle error{Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS)};
    // A Windows process gets one command line string, not an array, so the program and each
    // argument are quoted separately and joined with spaces.
    std::string command = host::WindowsArgument(program);
    for (const std::string& argument : arguments) {
        command.push_back(' ');
        command.append(host::WindowsArgument(argument));
    }

    // The child inherits these three handles and no other.
    HANDLE inherited[] = {input.handle, output.handle, error.handle};
    // The first call is meant to fail: with no list given it only writes the size needed, and the
    // second sets up the list in a buffer of that size.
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
    // Sandboxed, it starts in a job of its own with the sandbox's limits,
    // which ends it with this process, and with a token at low integrity
    // where the system gives one; else the batch's job does the ending.
    host::sandbox::Child& child = process_->child;
    const bool ok = host::sandbox::StartChild(program.c_str(), command.data(), &startup.StartupInfo,
                                              EXTENDED_STARTUPINFO_PRESENT,
                                              sandbox.off ? nullptr : &sandbox.limits, child);
    // Read before the attribute list is deleted, as that call may change the last error.
    const DWORD failure = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!ok) throw WorkerError("'" + program + "': " + host::WindowsReason(failure));
    if (child.job == nullptr) {
        if (const HANDLE job = BatchJob(); job != nullptr) {
            AssignProcessToJobObject(job, static_cast<HANDLE>(child.process));
        }
    }
    // Ended measures a worker that is still running against these. With the sandbox off all six
    // are zero.
    process_->limits = sandbox.off ? host::sandbox::Limits{0, 0, 0, 0, 0, 0} : sandbox.limits;
    process_->err = err;
}

Worker::~Worker() {
    // Stop uses the process handle, so it has to come before the handles are closed.
    if (!process_->status) Stop();
    CloseHandle(process_->child.process);
    if (process_->child.job != nullptr) CloseHandle(process_->child.job);
}

std::optional<int> Worker::Ended() {
    const HANDLE process = process_->child.process;
    if (process_->status) return process_->status;
    // A timeout of 0 makes this a look, not a wait. The exit code is asked for only after the
    // process has ended, because a running one yields STILL_ACTIVE, 259, which is no exit status.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        process_->status = static_cast<int>(code);
    } else if (const std::int64_t bytes =
                   host::sandbox::PastMemoryLimit(process_->child, process_->limits)) {
        // Where the job does not hold the memory limit, the worker ends
        // here, and its last line says so.
        TerminateProcess(process, host::sandbox::kExitViolation);
        // TerminateProcess only starts the ending. The wait matters for the file below too: opened
        // with FILE_SHARE_READ alone, it is refused while the worker's writing handle is open.
        WaitForSingleObject(process, INFINITE);
        process_->status = host::sandbox::kExitViolation;
        // The shift turns bytes into whole MiB: 536870912 >> 20 is 512, and a remainder is
        // dropped.
        const std::string line = std::string(kProgram) + ": the sandbox's --memory-limit was " +
                                 "reached (" + std::to_string(bytes >> 20) +
                                 " MiB committed); the run ends here and the output files " +
                                 "were left as they were\n";
        const HANDLE file = CreateFileA(process_->err.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return process_->status;
}

void Worker::Stop() {
    if (Ended()) return;
    // If the worker ends by itself just before this call, the last Ended still reads its own exit
    // code; otherwise it reads the 1 given here.
    TerminateProcess(process_->child.process, 1);
    WaitForSingleObject(process_->child.process, INFINITE);
    Ended();
}

#else

namespace {

int StatusOf(int waited) {
    // An exit with 2 gives 2; a death by signal 15 gives 128 + 15 = 143.
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

// A file descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string Quoted(const std::string& path) { return "'" + path + "': "; }

}  // namespace

struct Worker::Process {
    pid_t pid = -1;
    std::optional<int> status;
};

std::string ThisProgram() {
    const std::string program = host::ProgramFile();
    if (program.empty()) throw WorkerError("/proc/self/exe cannot be read");
    return program;
}

Worker::Worker(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& out, const std::string& err, const SandboxOptions& sandbox,
               const std::string& in)
    : process_(std::make_unique<Process>()) {
    // The files are opened here, so that a bad one is told with its name,
    // and the child has only to put them in place.
    Descriptor files[3];
    const char* paths[3] = {in.empty() ? "/dev/null" : in.c_str(), out.c_str(), err.c_str()};
    for (int at = 0; at < 3; ++at) {
        const int flags = at == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
        files[at].fd = open(paths[at], flags | O_CLOEXEC, 0600);
        if (files[at].fd < 0) throw WorkerError(Quoted(paths[at]) + host::ErrnoReason(errno));
    }
    // Both vectors are complete before the fork, because the child may not allocate. argv points
    // into words, so words must not grow or change after this.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const host::sandbox::Kind kind = sandbox.Kind();
    const long parent = getpid();
    // A pipe closed on exec tells whether the child got that far.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw WorkerError(Quoted(program) + host::ErrnoReason(errno));
    host::sandbox::Kind own = kind;
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        int failure = 0;
        // errno values are positive, so -1 can stand for a sandbox that could not be entered. The
        // loop and the exec are then passed over.
        if (!host::sandbox::EnterChild(own, parent)) failure = -1;
        for (int at = 0; at < 3 && failure == 0; ++at) {
            if (dup2(files[at].fd, at) < 0) failure = errno;
        }
        if (failure == 0) {
            execve(program.c_str(), argv.data(), environ);
            failure = errno;
        }
        (void)!write(report[1], &failure, sizeof failure);
        _exit(127);
    }
    const int forked = errno;
    // With this copy open the read below would never come to its end, and a good start would block
    // here.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        throw WorkerError(Quoted(program) + host::ErrnoReason(forked));
    }
    process_->pid = child;
    int failure = 0;
    ssize_t got = 0;
    // A successful exec closes the child's end and read returns 0. A failed start delivers a whole
    // int, the code the child wrote.
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == sizeof failure) {
        // The destructor does not run when a constructor throws, so the child is reaped here. Stop
        // relies on the pid set above.
        Stop();
        throw WorkerError(failure < 0 ? std::string("the sandbox of a worker could not be set up")
                                      : Quoted(program) + host::ErrnoReason(failure));
    }
}

Worker::~Worker() {
    if (!process_->status) Stop();
}

std::optional<int> Worker::Ended() {
    // waitpid hands out an exit status once. After that the pid may be given to another process,
    // so a kept status prevents any further call with it.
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
    // The worker has not been reaped yet, so its pid cannot have been reused, even if it ended
    // since Ended looked.
    kill(process_->pid, SIGKILL);
    int waited = 0;
    while (waitpid(process_->pid, &waited, 0) < 0 && errno == EINTR) {
    }
    process_->status = StatusOf(waited);
}

#endif

// This is a plain sleep, so a worker that ends early does not cut it short.
void PauseForWorkers() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace torvasin::arena
