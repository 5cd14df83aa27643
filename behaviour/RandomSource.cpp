#include "RandomSource.h"

#include <atomic>

namespace torvasin::RandomSource {
namespace {

constexpr std::uint32_t kMultiplier = 134775813;  // 0x08088405
constexpr std::uint32_t kIncrement = 1;

// Zero-initialised data of the module: no code sets it at load. Concurrent
// turns each take the next step of the sequence, without a lock.
constinit std::atomic<std::uint32_t> seed{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace

std::uint32_t Draw(std::uint32_t range) {
    std::uint32_t current = seed.load(std::memory_order_relaxed);
    std::uint32_t next = 0;
    do {
        next = current * kMultiplier + kIncrement;
    } while (!seed.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return static_cast<std::uint32_t>((std::uint64_t{next} * range) >> 32);
}

}  // namespace torvasin::RandomSource
