// The sandbox of every process that loads a plug-in for someone: the one
// table of limits and rules, applied in one fixed order.
//
// Natively (Linux) a sandboxed process goes through three steps:
//   1. EnterChild, in the child between fork and exec (or before anything
//      else in a forked child): bound to its parent with the parent-death
//      signal, no new privileges, and its own network, mount and IPC
//      namespaces where the system allows them (no process of its own can
//      be started, so it needs no PID namespace);
//   2. BeforeLoad, before the plug-in is loaded: the limits (address
//      space, CPU time, file size, open files, processes), the handlers
//      that name a broken rule or a limit hit, and the filter for loading
//      (reading files, mapping them; no file opened for writing, no socket,
//      no new process, no execve, no signal to another process, no ptrace);
//   3. AfterLoad, once it is loaded: the filter for turns, narrower still
//      (no open at all).
// A refused call ends the process: the handler hands the call's name to the
// process's Reporter (which writes it where the parent reads it, with the
// turn), then ends the process with kExitViolation. A limit hit is
// reported the same way, by the limit's name.
//
// Where namespaces are refused (a container's seccomp profile, say) the
// sandbox is the filters and the limits alone, and says so (Kind). On
// Windows the sandbox of a child is its job object (ChildJob), and the
// filters are not there (Kind::kNone for a process itself).
#ifndef TORVASIN_HOST_SANDBOX_H
#define TORVASIN_HOST_SANDBOX_H

#include <cstdint>
#include <stdexcept>

namespace torvasin::host::sandbox {

// What a sandboxed process has, as the reports name it.
enum class Kind { kFull, kLimitsOnly, kNone };
// "full", "seccomp and limits only, because namespaces were refused",
// "none".
const char* KindText(Kind kind);

// The status of a process the sandbox ended: a refused call or a limit hit.
inline constexpr int kExitViolation = 125;

// The limits of a sandboxed process. Each is the option that sets it; 0
// leaves that limit off.
struct Limits {
    std::int64_t memoryMiB = 2048;  // --memory-limit: address space
    std::int64_t cpuSeconds = 300;  // --time-limit: CPU time of the process
    std::int64_t loadMs = 10000;    // --load-limit: wall clock for loading
    std::int64_t fileMiB = 4096;    // the largest file it may write
    std::int64_t openFiles = 256;
    std::int64_t processes = 4096;  // threads and processes of its user
};

// A sandbox that cannot be set up; what() says which step and why.
class SandboxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a process was when the sandbox ended it.
enum class Phase { kLoading, kTurns };

// Told, from a signal handler, what ended the process: a refused call
// ("socket") with limit false, or a limit ("--time-limit") with limit true;
// and the phase. Must be async-signal-safe (write(2), atomics).
using Reporter = void (*)(const char* what, bool limit, Phase phase);

// What this system gives a sandboxed child: kFull where it allows the
// namespaces, kLimitsOnly where it refuses them, kNone when `enabled` is
// false or the platform has no filters. The first call with `enabled`
// probes with a short child; later calls return what it found.
Kind Available(bool enabled);

// Step 1, in a child of `parent` right after fork, async-signal-safe: the
// parent-death signal (SIGKILL), no new privileges, and with kFull the
// namespaces; where the system refuses them, `kind` becomes kLimitsOnly.
// Returns false when the parent is already gone or a step failed (the child
// should then _exit).
bool EnterChild(Kind& kind, long parent) noexcept;

// This process has taken step 1 already, with `kind` (kFull, or kLimitsOnly
// where the namespaces were refused): its children share its namespaces.
// From now on EnterChild here makes none (kFull becomes `kind`), and
// Available(true) gives `kind`. A process that starts many sandboxed
// children pays for the namespaces once so (and for the names of the calls,
// which the filters' handler tells).
void ShareNamespaces(Kind kind) noexcept;

// What the filter for turns allows besides a turn's own calls, for a host
// that needs just that once its plug-in is loaded.
enum class Besides {
    kNothing,
    // Reading the entries of a folder opened before the load (getdents64):
    // a host that counts its own descriptors and threads in /proc/self.
    kFolderEntries,
};

// Step 2: the limits, the handlers and the loading filter; throws
// SandboxError. `report` is told of what ends the process. The filter for
// turns, with what `besides` adds, is made here too, while nothing of the
// plug-in has run. Does nothing with Kind::kNone.
void BeforeLoad(Kind kind, const Limits& limits, Reporter report,
                Besides besides = Besides::kNothing);
// Step 3: the load is over (its clock stops), and the filter for turns
// made before it, which `besides` must name; throws SandboxError. Loaded alone, for a
// process that loads again later (a batch's runs one after the other) and
// so keeps the loading filter.
void AfterLoad(Kind kind, Besides besides = Besides::kNothing);
void Loaded(Kind kind);

#if defined(_WIN32)
// A job object for one child process (a HANDLE): one active process, the
// memory limit per process, ended when its last handle closes, no access
// to the desktop's windows, clipboard or settings. Null when the system
// gives none. Assign the child, started suspended, before it runs.
void* ChildJob(const Limits& limits);

// A child process that loads a plug-in, as StartChild left it.
struct Child {
    void* process = nullptr;    // its HANDLE; the caller closes it
    void* job = nullptr;        // its ChildJob (a HANDLE), or null
    bool lowIntegrity = false;  // its token, read back, is at low integrity
};

// Starts a child that loads a plug-in, with CreateProcess's program (may
// be null) and command line, inheriting handles; `startup` is a
// STARTUPINFOA, or a STARTUPINFOEXA with EXTENDED_STARTUPINFO_PRESENT in
// `flags`. With `limits` (sandboxed) it starts with a restricted copy of
// this process's token (no privileges) at low integrity where the system
// gives one, and otherwise with this process's own, and is in a ChildJob
// before it runs. The files the child must write it gets as inherited
// handles or in a folder opened to it (OpenToChildren). Returns false,
// with GetLastError set, when the child cannot be started.
bool StartChild(const char* program, char* line, void* startup, unsigned long flags,
                const Limits* limits, Child& child);

// Lets a child at low integrity write in `folder` and in what is made in
// it (a low mandatory label, inherited). False when the system refuses.
bool OpenToChildren(const char* folder);

// The memory the child has committed, when it is past the limit's bytes:
// a job does not hold the limit everywhere (Wine's does not), so the
// parent watches it too, and ends a child past it. 0 while within it or
// when the system does not tell.
std::int64_t PastMemoryLimit(const Child& child, const Limits& limits);
#endif

}  // namespace torvasin::host::sandbox

#endif  // TORVASIN_HOST_SANDBOX_H
