// When a run cannot end the ordinary way: a second interrupt while a turn
// hangs, or a fatal signal inside a plug-in's turn. Each removes the
// temporary files of the outputs (Temporaries.h), so that every target is
// left as it was, and says on standard error where the run was
// (TurnPlace.h). What runs inside a handler is async-signal-safe: no
// allocation, no lock, no stdio; atomics, write, unlink, raise and _exit.
#ifndef TORVASIN_ARENA_EMERGENCY_H
#define TORVASIN_ARENA_EMERGENCY_H

#include <cstdint>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace torvasin::arena::emergency {

// The run's shape, for the messages, while the object lives: its kinds'
// names and libraries' labels, the runs of the batch and the ticks of each.
class RunShown {
public:
    RunShown(const std::vector<std::string>& libraryOfKind, std::int64_t runs, std::int64_t ticks);
    ~RunShown();
    RunShown(const RunShown&) = delete;
    RunShown& operator=(const RunShown&) = delete;

private:
    std::vector<std::string> libraries_;
};

// Installs the handlers of the fatal signals natively (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, on a stack of their own so that a stack overflow
// is reported too). A fatal signal is reported in the words of a failed
// turn ("torvasin-arena: tick 52, organism 55 (Cobalt, plug-in 'x.so'): turn
// failed: signal SIGSEGV (Segmentation fault); ..."), the temporaries are
// removed and the signal is raised again with its default action, so that
// the process ends with the signal's own status (and a core dump where the
// system makes one). On Windows a crash inside a turn is a structured
// exception, which the run loop catches.
void InstallFatalHandlers();

// A worker of a batch in processes ends with its batch (the process
// `parent`), however that ends: natively the system signals the worker when
// its parent is gone, and the worker removes its temporaries and every file
// of the batch's workers it can name (each run's of `runs`, by `names`)
// and the folder itself, then ends with kExitInterrupted. (On Windows the
// batch's job object ends its workers, Workers.h.)
void EndWithParent(std::int64_t parent, const std::string& folder, std::int64_t runs,
                   const std::vector<const char*>& names);

// What the sandbox (host/Sandbox.h) ended the process for, on standard
// error: in a turn in the words of a failed turn ("...: turn failed: the
// sandbox refused socket(); ..."), while loading with the library being
// loaded ("plug-in 'x.so' (for Amber) while it was loaded: the sandbox's
// --load-limit was reached; ..."). A Reporter: async-signal-safe.
void OnSandboxEnd(const char* what, bool limit, host::sandbox::Phase phase);
// The library being loaded and the first kind it drives, for that line;
// null when none is.
void NowLoading(const char* library, const char* kind);
// A first interrupt, from the interrupt handler: when the turn under way
// has still not ended a quarter of a second later (a plug-in whose turn
// never ends), says at once that the run stops when it ends and that a
// second interrupt stops it now ("torvasin-arena: interrupted in tick 2 of
// 200, inside a turn that has not ended: the run stops when it ends; a
// second Ctrl-C stops it now"). A turn that ends in time says nothing. On
// Windows it waits in the console's handler thread, natively a timer
// (SIGALRM, whose handler is OnNoticeTimer) looks again.
void NoticeFirstInterrupt();
#if !defined(_WIN32)
extern "C" void OnNoticeTimer(int);
#endif

// A second interrupt: removes the temporaries, says so with the tick under
// way and ends the process at once with kExitInterrupted. Called from the
// interrupt handler.
[[noreturn]] void EndAtSecondInterrupt();

}  // namespace torvasin::arena::emergency

#endif  // TORVASIN_ARENA_EMERGENCY_H
