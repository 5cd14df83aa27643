// The turn under way, for what reports it when the program cannot go on (a
// fatal signal inside a plug-in, a second interrupt): the run loop sets it
// around each OrgRun. Relaxed atomic stores, read by a signal handler on
// the same thread (or the console's, on Windows).
#ifndef TORVASIN_ARENA_TURN_PLACE_H
#define TORVASIN_ARENA_TURN_PLACE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace torvasin::arena {

struct TurnPlace {
    std::atomic<std::int32_t> run{0};
    std::atomic<std::int32_t> tick{0};       // 0 before the first tick
    std::atomic<std::int32_t> organism{-1};  // index; -1 outside a turn
    std::atomic<std::int32_t> kind{-1};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "read in a signal handler");
inline TurnPlace turnPlace;

inline void EnterTick(std::int64_t run, std::int64_t tick) {
    turnPlace.run.store(static_cast<std::int32_t>(run), std::memory_order_relaxed);
    turnPlace.tick.store(static_cast<std::int32_t>(tick), std::memory_order_relaxed);
}
inline void EnterTurn(std::size_t organism, int kind) {
    turnPlace.kind.store(kind, std::memory_order_relaxed);
    turnPlace.organism.store(static_cast<std::int32_t>(organism), std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void LeaveTurn() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    turnPlace.organism.store(-1, std::memory_order_relaxed);
}

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_TURN_PLACE_H
