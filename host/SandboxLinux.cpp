#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "Sandbox.h"
#include "SystemError.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's (sanitizer/common_interface_defs.h, which GCC does not
// install): readies its reports for a sandbox that refuses opening files.
extern "C" void __sanitizer_sandbox_on_notify(void* arguments);
#endif

namespace torvasin::host::sandbox {
namespace {

// No PID namespace: unshared, it would refuse the process its own threads
// (they must share its PID namespace), and entering one needs a process
// more between the parent and the plug-in's. The filters refuse every new
// process instead, so nothing a plug-in starts can outlive its process.
constexpr int kNamespaces = CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWIPC;

// The calls both filters allow as they are: memory, time, signals to
// itself, threads, and reading and writing what is already open.
constexpr int kAlways[] = {
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(pread64),
    SCMP_SYS(pwrite64),
    SCMP_SYS(lseek),
    SCMP_SYS(close),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(statx),
    SCMP_SYS(fsync),
    SCMP_SYS(fdatasync),
    SCMP_SYS(fcntl),
    SCMP_SYS(dup),
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(pause),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getppid),
    SCMP_SYS(getuid),
    SCMP_SYS(geteuid),
    SCMP_SYS(getgid),
    SCMP_SYS(getegid),
    SCMP_SYS(getrandom),
    SCMP_SYS(getrusage),
    SCMP_SYS(getrlimit),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(uname),
    SCMP_SYS(sysinfo),
    SCMP_SYS(setitimer),
    SCMP_SYS(getitimer),
    SCMP_SYS(alarm),
    SCMP_SYS(timer_create),
    SCMP_SYS(timer_settime),
    SCMP_SYS(timer_gettime),
    SCMP_SYS(timer_getoverrun),
    SCMP_SYS(timer_delete),
    SCMP_SYS(poll),
    SCMP_SYS(readlink),
    SCMP_SYS(readlinkat),
    SCMP_SYS(getcwd),
    SCMP_SYS(ppoll),
};
// What loading adds: finding and mapping the library and what it needs.
constexpr int kLoading[] = {
    SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(stat),   SCMP_SYS(lstat),     SCMP_SYS(getdents64),
};
// What a filter for turns may add, a row a call (Besides).
constexpr struct {
    Besides besides;
    int call;
} kBesides[] = {
    {Besides::kFolderEntries, SCMP_SYS(getdents64)},
};
// Flags that make an open write, create or truncate.
// (O_TMPFILE holds O_DIRECTORY's bit, which a folder opened for reading
// has too: only its own bit counts.)
constexpr scmp_datum_t kWriting =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

Reporter reporter = nullptr;
std::atomic<int> phase{static_cast<int>(Phase::kLoading)};
std::atomic<bool> loaded{false};
// The kind of the namespaces this process shares with its children
// (ShareNamespaces), or -1 when it makes new ones for each.
std::atomic<int> shared{-1};
// While the load's clock runs: the alarm's handler it took the place of.
struct sigaction hostAlarm = {};
bool loadClock = false;

// Every call's name, resolved before the filter goes on, so that the
// handler names a call without allocating.
constexpr int kNamedCalls = 512;
char callNames[kNamedCalls][24];

void ResolveNames() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int number = 0; number < kNamedCalls; ++number) {
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
        std::strncpy(callNames[number], name != nullptr ? name : "?", sizeof callNames[0] - 1);
        std::free(name);
    }
}

Phase Now() { return static_cast<Phase>(phase.load()); }

[[noreturn]] void End(const char* what, bool limit) {
    if (reporter != nullptr) reporter(what, limit, Now());
    _exit(kExitViolation);
}

void OnRefused(int, siginfo_t* info, void*) {
    const int number = info->si_syscall;
    End(number >= 0 && number < kNamedCalls ? callNames[number] : "?", false);
}
void OnCpu(int) { End("--time-limit", true); }
void OnFileSize(int) { End("file size", true); }
void OnLoadClock(int) {
    if (!loaded.load()) End("--load-limit", true);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void Limit(int resource, std::int64_t value, std::int64_t unit, const char* name) {
    if (value <= 0) return;
    rlimit limit = {};
    getrlimit(resource, &limit);
    const auto wanted = static_cast<rlim_t>(value) * static_cast<rlim_t>(unit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;  // already lower
    limit.rlim_cur = wanted;
    // The CPU limit's hard value is a little above, so that SIGXCPU comes
    // first and names it.
    limit.rlim_max = resource == RLIMIT_CPU ? wanted + 2 : wanted;
    if (setrlimit(resource, &limit) != 0) {
        throw SandboxError(std::string("the ") + name + " limit: " + ErrnoReason(errno));
    }
}

// A filter that traps every call but those allowed; the names are those of
// the calls, for the errors.
class Filter {
public:
    // Every call not allowed is trapped, unless `otherwise` says else.
    explicit Filter(std::uint32_t otherwise = SCMP_ACT_TRAP) : context_(seccomp_init(otherwise)) {
        if (context_ == nullptr) throw SandboxError("the system call filter: cannot be made");
        seccomp_attr_set(context_, SCMP_FLTATR_CTL_TSYNC, 1);
        // No new privileges was asked for already, before the first filter.
        seccomp_attr_set(context_, SCMP_FLTATR_CTL_NNP, 0);
        // A binary tree of the calls rather than a list: fewer steps for
        // each call the process makes, and for the kernel's look at each
        // call when the filter goes on.
        seccomp_attr_set(context_, SCMP_FLTATR_CTL_OPTIMIZE, 2);
    }
    ~Filter() { seccomp_release(context_); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void Allow(int call) { Check(seccomp_rule_add(context_, SCMP_ACT_ALLOW, call, 0), call); }
    // Allowed when argument `index` masked with `mask` equals `value`.
    void AllowMasked(int call, unsigned index, scmp_datum_t mask, scmp_datum_t value) {
        Check(seccomp_rule_add(context_, SCMP_ACT_ALLOW, call, 1,
                               SCMP_CMP(index, SCMP_CMP_MASKED_EQ, mask, value)),
              call);
    }
    void AllowEqual(int call, unsigned index, scmp_datum_t value) {
        Check(seccomp_rule_add(context_, SCMP_ACT_ALLOW, call, 1,
                               SCMP_CMP(index, SCMP_CMP_EQ, value)),
              call);
    }
    // Allowed when argument `first` equals `a` and `second` equals `b`.
    void AllowTwo(int call, unsigned first, scmp_datum_t a, unsigned second, scmp_datum_t b) {
        Check(seccomp_rule_add(context_, SCMP_ACT_ALLOW, call, 2, SCMP_CMP(first, SCMP_CMP_EQ, a),
                               SCMP_CMP(second, SCMP_CMP_EQ, b)),
              call);
    }
    // Trapped when argument `index` is not `value`.
    void TrapUnless(int call, unsigned index, scmp_datum_t value) {
        Check(
            seccomp_rule_add(context_, SCMP_ACT_TRAP, call, 1, SCMP_CMP(index, SCMP_CMP_NE, value)),
            call);
    }
    void Load() {
        if (const int failed = seccomp_load(context_); failed != 0) {
            throw SandboxError("the system call filter: " + ErrnoReason(-failed));
        }
    }
    // Fails with an error number instead of ending the process.
    void Fail(int call, int error) {
        Check(seccomp_rule_add(context_, SCMP_ACT_ERRNO(static_cast<unsigned>(error)), call, 0),
              call);
    }
    // The filter's program, as the kernel takes it, into `program`; its
    // length in instructions.
    std::size_t Export(sock_filter* program, std::size_t most) {
        const int fd = memfd_create("torvasin-filter", MFD_CLOEXEC);
        if (fd < 0) throw SandboxError("the system call filter: " + ErrnoReason(errno));
        struct stat written = {};
        int failed = seccomp_export_bpf(context_, fd);
        if (failed == 0 && fstat(fd, &written) != 0) failed = -errno;
        const auto bytes = static_cast<std::size_t>(written.st_size);
        const bool whole = failed == 0 && bytes > 0 && bytes % sizeof(sock_filter) == 0 &&
                           bytes <= most * sizeof(sock_filter) &&
                           pread(fd, program, bytes, 0) == static_cast<ssize_t>(bytes);
        close(fd);
        if (failed != 0) throw SandboxError("the system call filter: " + ErrnoReason(-failed));
        if (!whole) throw SandboxError("the system call filter: its program was not written whole");
        return bytes / sizeof(sock_filter);
    }

private:
    void Check(int failed, int call) {
        if (failed != 0 && failed != -EEXIST) {
            throw SandboxError(std::string("the system call filter, rule for ") +
                               (call >= 0 && call < kNamedCalls ? callNames[call] : "?") + ": " +
                               ErrnoReason(-failed));
        }
    }
    scmp_filter_ctx context_;
};

// What both filters share: the calls always allowed, threads (a clone with
// CLONE_THREAD; clone3, whose flags a filter cannot see, says it is not
// there, and the C library falls back to clone), and signals (OwnSignals
// sees to whom).
void AllowCommon(Filter& filter) {
    for (const int call : kAlways) filter.Allow(call);
    filter.AllowMasked(SCMP_SYS(clone), 0, CLONE_THREAD, CLONE_THREAD);
    filter.Fail(SCMP_SYS(clone3), ENOSYS);
    // Signals to this process alone: the filter of its own (OwnSignals)
    // sees to the process they go to.
    filter.Allow(SCMP_SYS(kill));
    filter.Allow(SCMP_SYS(tgkill));
    filter.AllowTwo(SCMP_SYS(prlimit64), 0, 0, 2, 0);  // reads its own limits
    filter.AllowEqual(SCMP_SYS(ioctl), 1, TCGETS);     // is it a terminal
    filter.AllowEqual(SCMP_SYS(ioctl), 1, FIOCLEX);    // closed on exec (none is allowed)
    // The limits stay: setting them is refused without ending the process
    // (the C library asks at start-up, and so may a plug-in's runtime).
}

}  // namespace

Kind Available(bool enabled) {
    if (!enabled) return Kind::kNone;
    if (const int kind = shared.load(); kind >= 0) return static_cast<Kind>(kind);
    static const Kind found = [] {
        const long parent = getpid();
        const pid_t child = fork();
        if (child < 0) return Kind::kLimitsOnly;
        if (child == 0) {
            Kind kind = Kind::kFull;
            _exit(EnterChild(kind, parent) && kind == Kind::kFull ? 0 : 1);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Kind::kFull : Kind::kLimitsOnly;
    }();
    return found;
}

bool EnterChild(Kind& kind, long parent) noexcept {
    if (kind == Kind::kNone) return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (kind != Kind::kFull) return true;
    if (const int made = shared.load(); made >= 0) {
        kind = static_cast<Kind>(made);
        return true;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
        // Without root the namespaces come with a user namespace of one
        // user, this one.
        if (unshare(CLONE_NEWUSER | kNamespaces) != 0) {
            kind = Kind::kLimitsOnly;
            return true;
        }
        char line[64];
        const auto map = [&line](const char* file, unsigned id) {
            const int length = snprintf(line, sizeof line, "%u %u 1\n", id, id);
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && write(fd, line, static_cast<size_t>(length)) == length;
            if (fd >= 0) close(fd);
            return ok;
        };
        const int fd = open("/proc/self/setgroups", O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!write(fd, "deny", 4);
            close(fd);
        }
        if (!map("/proc/self/uid_map", uid) || !map("/proc/self/gid_map", gid)) return false;
    } else if (unshare(kNamespaces) != 0) {
        kind = Kind::kLimitsOnly;
        return true;
    }
    // Nothing mounted here reaches the system's mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (uid != 0) {
        // The user namespace's creator holds every capability in it, which
        // would let the plug-in past the modes of the user's own files:
        // it keeps none, and is the user it was.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capset, &header, none) != 0) return false;
    }
    return true;
}

namespace {

// A filter's program as the kernel takes it, made before the plug-in loads:
// put on then, it asks for no memory. A process that starts many sandboxed
// children makes them once, and the children inherit them.
struct Program {
    sock_filter code[BPF_MAXINSNS];
    std::size_t length = 0;
};
Program loadingProgram;
Program turnProgram;
Besides turnBesides = Besides::kNothing;

void PrepareLoading() {
    Filter filter;
    AllowCommon(filter);
    for (const int call : kLoading) filter.Allow(call);
    filter.AllowMasked(SCMP_SYS(openat), 2, kWriting, 0);
    filter.AllowMasked(SCMP_SYS(open), 1, kWriting, 0);
    filter.Fail(SCMP_SYS(setrlimit), EPERM);
    // The filter for turns goes on through it; a filter can only narrow.
    filter.Allow(SCMP_SYS(seccomp));
    loadingProgram.length = filter.Export(loadingProgram.code, BPF_MAXINSNS);
}

void PrepareTurns(Besides besides) {
    Filter filter;
    AllowCommon(filter);
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer's runtime starts at its first
    // report, reading the command line with the old open(), which the C
    // library's open() never makes (it makes openat()): there it fails, so
    // that the report is made, and ends the process as it would.
    filter.Fail(SCMP_SYS(open), EACCES);
#endif
    for (const auto& row : kBesides) {
        if (row.besides == besides) filter.Allow(row.call);
    }
    filter.Fail(SCMP_SYS(setrlimit), EPERM);
    turnProgram.length = 0;
    turnBesides = besides;
    turnProgram.length = filter.Export(turnProgram.code, BPF_MAXINSNS);
}

// The filter that only this process's own id passes to kill() and
// tgkill(), made here: the others, made once for many processes, let any
// through. It stays on with both.
void OwnSignals() {
    Filter filter(SCMP_ACT_ALLOW);
    const auto self = static_cast<scmp_datum_t>(getpid());
    filter.TrapUnless(SCMP_SYS(kill), 0, self);
    filter.TrapUnless(SCMP_SYS(tgkill), 0, self);
    filter.Load();
}

// Puts `program` on, on every thread at once; a thread that cannot take it
// is named by its id instead.
void PutOn(Program& program) {
    if (program.length == 0) throw SandboxError("the system call filter: not made before the load");
    sock_fprog filter = {static_cast<unsigned short>(program.length), program.code};
    const long failed =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter);
    if (failed < 0) throw SandboxError("the system call filter: " + ErrnoReason(errno));
    if (failed > 0) {
        throw SandboxError("the system call filter: thread " + std::to_string(failed) +
                           " cannot take it");
    }
}

}  // namespace

void ShareNamespaces(Kind kind) noexcept {
    shared.store(static_cast<int>(kind));
    // The children's filters name the calls from what is resolved here
    // once, and are made here once; a child that finds them missing makes
    // them itself.
    ResolveNames();
    try {
        PrepareLoading();
        PrepareTurns(Besides::kNothing);
    } catch (const SandboxError&) {
        loadingProgram.length = 0;
        turnProgram.length = 0;
    }
}

void BeforeLoad(Kind kind, const Limits& limits, Reporter report, Besides besides) {
    if (kind == Kind::kNone) return;
    reporter = report;
    phase.store(static_cast<int>(Phase::kLoading));
    ResolveNames();
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Before the limits: the programs are written to a file in memory.
    if (loadingProgram.length == 0) PrepareLoading();
    if (turnProgram.length == 0 || turnBesides != besides) PrepareTurns(besides);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's shadow memory is terabytes of address space: there
    // the memory limit is left to the system.)
    Limit(RLIMIT_AS, limits.memoryMiB, 1 << 20, "--memory-limit");
#endif
    Limit(RLIMIT_CPU, limits.cpuSeconds, 1, "--time-limit");
    Limit(RLIMIT_FSIZE, limits.fileMiB, 1 << 20, "file size");
    Limit(RLIMIT_NOFILE, limits.openFiles, 1, "open files");
    Limit(RLIMIT_NPROC, limits.processes, 1, "processes");
    Limit(RLIMIT_CORE, 0, 1, "core");

    struct sigaction action = {};
    action.sa_sigaction = &OnRefused;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSYS, &action, nullptr);
    Handle(SIGXCPU, &OnCpu);
    Handle(SIGXFSZ, &OnFileSize);
    if (limits.loadMs > 0) {
        sigaction(SIGALRM, nullptr, &hostAlarm);
        loadClock = true;
        Handle(SIGALRM, &OnLoadClock);
        itimerval clock = {};
        clock.it_value.tv_sec = limits.loadMs / 1000;
        clock.it_value.tv_usec = (limits.loadMs % 1000) * 1000;
        setitimer(ITIMER_REAL, &clock, nullptr);
    }

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's leak check at exit stops the world with a process of
    // its own and ptrace, which the filters refuse: an exit() ends the
    // process here, after the handlers registered since.
    on_exit(
        [](int status, void*) {
            std::fflush(nullptr);
            _exit(status);
        },
        nullptr);
    // What the sanitizer's reports read of the process (its command line,
    // its mappings) is read now, as the filters will refuse it later.
    __sanitizer_sandbox_on_notify(nullptr);
#endif
    OwnSignals();
    PutOn(loadingProgram);
}

void Loaded(Kind kind) {
    if (kind == Kind::kNone) return;
    loaded.store(true);
    phase.store(static_cast<int>(Phase::kTurns));
    // The load's clock stops, and the alarm is the host's again (its own
    // timers, the first interrupt's notice), waking no sleep of the turns.
    if (loadClock) {
        itimerval stopped = {};
        setitimer(ITIMER_REAL, &stopped, nullptr);
        sigaction(SIGALRM, &hostAlarm, nullptr);
        loadClock = false;
    }
}

void AfterLoad(Kind kind, Besides besides) {
    if (kind == Kind::kNone) return;
    Loaded(kind);
    // The plug-in has run by now and may have taken every byte the limits
    // leave: the program made before it loaded goes on, and nothing here
    // allocates.
    if (turnBesides != besides) {
        throw SandboxError("the system call filter: not made before the load");
    }
    PutOn(turnProgram);
}

}  // namespace torvasin::host::sandbox
