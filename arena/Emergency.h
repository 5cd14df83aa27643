// When a run cannot end the ordinary way: a second interrupt while a turn
// hangs, a fatal signal inside a plug-in's turn, or a plug-in that calls
// exit(). Each removes the temporary files of the outputs, so that every
// target is left as it was, and says where the run was. What runs inside a
// signal handler here is async-signal-safe: no allocation, no lock, no
// stdio, only atomics, write, unlink, raise and _exit.
#ifndef TORVASIN_ARENA_EMERGENCY_H
#define TORVASIN_ARENA_EMERGENCY_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace torvasin::arena::emergency {

// The temporary files that exist, by slot. Register returns the slot, or -1
// when every slot is taken or the path is too long to hold (the file is then
// only removed the ordinary way).
int RegisterTemporary(const char* path);
void UnregisterTemporary(int slot);
// Removes every registered file. Async-signal-safe.
void RemoveTemporaries();

// Where the run is, for the messages. The texts given to SetRun stay the
// caller's and must stay valid until ClearRun.
struct RunShape {
    const char* const* kindNames = nullptr;  // per kind
    const char* const* libraries = nullptr;  // per kind, the library's label
    int kinds = 0;
    std::int64_t runs = 1;
    std::int64_t ticks = 0;
};
void SetRun(const RunShape& shape);
void ClearRun();

// The turn under way, set by the run loop around each OrgRun.
struct Place {
    std::atomic<std::int32_t> run{0};
    std::atomic<std::int32_t> tick{0};       // 0 before the first tick
    std::atomic<std::int32_t> organism{-1};  // index; -1 outside a turn
    std::atomic<std::int32_t> kind{-1};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "read in a signal handler");
extern Place place;
inline void EnterTick(std::int64_t run, std::int64_t tick) {
    place.run.store(static_cast<std::int32_t>(run), std::memory_order_relaxed);
    place.tick.store(static_cast<std::int32_t>(tick), std::memory_order_relaxed);
}
inline void EnterTurn(std::size_t organism, int kind) {
    place.kind.store(kind, std::memory_order_relaxed);
    place.organism.store(static_cast<std::int32_t>(organism), std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void LeaveTurn() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    place.organism.store(-1, std::memory_order_relaxed);
}

// Installs the handlers of the fatal signals natively (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, on a stack of their own so that a stack overflow
// is reported too) and, on every platform, the exit() hook that removes the
// temporaries. A fatal signal is reported on standard error in the words of
// a failed turn ("tick 52, organism 55 (Cobalt, plug-in 'x.so'): turn
// failed: signal SIGSEGV (Segmentation fault); ..."), the temporaries are
// removed and the signal is raised again with its default action, so that
// the process ends with the signal's own status (and a core dump where the
// system makes one).
void InstallFatalHandlers();

// A second interrupt: removes the temporaries, says so with the place and
// ends the process at once with kExitInterrupted. Called from the interrupt
// handler.
[[noreturn]] void EndAtSecondInterrupt();

}  // namespace torvasin::arena::emergency

#endif  // TORVASIN_ARENA_EMERGENCY_H
