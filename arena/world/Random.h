// The arena's own random sequence: SplitMix64, in plain 64-bit unsigned
// arithmetic, so that a seed gives the same world on every platform.
#ifndef TORVASIN_ARENA_RANDOM_H
#define TORVASIN_ARENA_RANDOM_H

#include <cstdint>

namespace torvasin::arena {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    // The top 8 bits of the next value.
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

    // A value in 0..bound-1 from the top 32 bits of the next value; bound is
    // at most 2^32.
    std::uint64_t Below(std::uint64_t bound) { return ((Next() >> 32) * bound) >> 32; }

private:
    std::uint64_t state_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_RANDOM_H
