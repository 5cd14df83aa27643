// The module's one random generator: a 32-bit linear congruential sequence
// that starts from seed 0 when the module is loaded and is shared by every
// organism and turn.
#ifndef TORVASIN_RANDOM_SOURCE_H
#define TORVASIN_RANDOM_SOURCE_H

#include <cstdint>

namespace torvasin::RandomSource {

// Advances the seed by one step and returns a value in 0..range-1 taken
// from the new seed. range must be positive.
std::uint32_t Draw(std::uint32_t range);

}  // namespace torvasin::RandomSource

#endif  // TORVASIN_RANDOM_SOURCE_H
