#include "ArenaChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace py = pybind11;

namespace torvasin::python {
namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A file in memory, its descriptor above the standard streams' (which the
// child's become), closed on exec unless the child keeps it.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) {
        int made = memfd_create(name, MFD_CLOEXEC);
        if (made >= 0 && made < 3) {
            const int high = fcntl(made, F_DUPFD_CLOEXEC, 3);
            close(made);
            made = high;
        }
        if (made < 0) throw std::runtime_error(Reason("cannot make a file in memory"));
        descriptor_ = made;
    }
    ~MemoryFile() { close(descriptor_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int Descriptor() const { return descriptor_; }

    std::size_t Size() const {
        struct stat status = {};
        if (fstat(descriptor_, &status) != 0) throw std::runtime_error(Reason("a memory file"));
        return static_cast<std::size_t>(status.st_size);
    }

    // What was written into it, mapped read-only (Python's mmap, which
    // keeps the mapping while it is used): a table is not copied.
    py::object Map() const {
        const std::size_t size = Size();
        if (size == 0) return py::bytes("");
        const py::module_ mmap = py::module_::import("mmap");
        return mmap.attr("mmap")(descriptor_, size, py::arg("flags") = mmap.attr("MAP_SHARED"),
                                 py::arg("prot") = mmap.attr("PROT_READ"));
    }

    // What was written into it, as bytes; the lock is given up while it is
    // copied.
    py::bytes Read() const {
        const std::size_t size = Size();
        PyObject* const made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (made == nullptr) throw py::error_already_set();
        auto bytes = py::reinterpret_steal<py::bytes>(made);
        char* const into = PyBytes_AS_STRING(made);
        std::size_t done = 0;
        {
            const py::gil_scoped_release released;
            while (done < size) {
                const ssize_t got =
                    pread(descriptor_, into + done, size - done, static_cast<off_t>(done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
        }
        if (done < size) throw std::runtime_error(Reason("cannot read a memory file"));
        return bytes;
    }

private:
    int descriptor_ = -1;
};

// The child, from fork to exec: only calls that are safe after a fork of a
// process with threads.
[[noreturn]] void BecomeArena(const char* program, char* const* argv, pid_t parent, int input,
                              int out, int err, const std::vector<int>& kept, int told) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    setpgid(0, 0);
    // Python's dispositions (SIGPIPE ignored, its own handlers) and its
    // blocked signals are not the program's.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) sigaction(number, &standard, nullptr);
    // The program is not a process that should leave a core file: its
    // sandboxed child, where a plug-in crashes, leaves none, and the
    // program ends by that child's signal.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (dup2(input, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    for (const int descriptor : kept) {
        if (fcntl(descriptor, F_SETFD, 0) != 0) _exit(127);
    }
    execv(program, argv);
    const int error = errno;
    (void)!write(told, &error, sizeof error);
    _exit(127);
}

// Waits a little for the child to end; true once it has, with its status.
bool Ended(pid_t child, int watch, int& status) {
    if (watch >= 0) {
        pollfd ready = {watch, POLLIN, 0};
        poll(&ready, 1, 20);
    }
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return true;
    if (ended < 0 && errno != EINTR) throw std::runtime_error(Reason("waiting for the arena"));
    if (watch < 0) usleep(2000);
    return false;
}

// A descriptor, closed when it goes.
struct Descriptor {
    int number = -1;
    ~Descriptor() { Close(); }
    void Close() {
        if (number >= 0) close(number);
        number = -1;
    }
};

// The child once started: killed and waited for if the call ends early.
struct Child {
    pid_t pid = -1;
    int watch = -1;  // a pidfd, readable once it has ended; -1 without one
    bool waited = false;
    ~Child() {
        if (watch >= 0) close(watch);
        if (pid <= 0 || waited) return;
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

}  // namespace

ArenaOutcome PlayArena(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& tables) {
    const MemoryFile out("torvasin-out");
    const MemoryFile err("torvasin-err");
    std::vector<std::unique_ptr<MemoryFile>> kept;
    std::vector<int> descriptors;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const std::string& option : tables) {
        kept.push_back(std::make_unique<MemoryFile>("torvasin-table"));
        descriptors.push_back(kept.back()->Descriptor());
        words.push_back("--table-descriptor");
        words.push_back(option.substr(2) + "=" + std::to_string(descriptors.back()));
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Descriptor input{open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (input.number < 0) throw std::runtime_error(Reason("/dev/null"));
    // Where the child tells why it could not become the program.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(Reason("a pipe"));
    Descriptor told{ends[0]};
    Descriptor telling{ends[1]};
    const pid_t parent = getpid();
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        BecomeArena(program.c_str(), argv.data(), parent, input.number, out.Descriptor(),
                    err.Descriptor(), descriptors, telling.number);
    }
    if (child.pid < 0) throw std::runtime_error(Reason("cannot start torvasin-arena"));
    input.Close();
    telling.Close();
    child.watch = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    int status = 0;
    for (;;) {
        bool ended = false;
        {
            const py::gil_scoped_release released;
            ended = Ended(child.pid, child.watch, status);
        }
        if (ended) break;
        // Python's handler of the signal runs here; the program says it
        // was interrupted in its own words.
        if (PyErr_CheckSignals() != 0) {
            PyErr_Clear();
            kill(child.pid, SIGINT);
        }
    }
    child.waited = true;
    int error = 0;
    if (read(told.number, &error, sizeof error) == sizeof error) {
        errno = error;
        throw std::runtime_error(Reason(("cannot run '" + program + "'").c_str()));
    }
    py::dict texts;
    for (std::size_t table = 0; table < tables.size(); ++table) {
        texts[py::str(tables[table])] = kept[table]->Map();
    }
    const int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return {code, out.Read(), err.Read(), texts};
}

}  // namespace torvasin::python
