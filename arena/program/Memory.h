// How much memory the arena's programs may take, and what a run of the
// arena needs, so that a run that cannot fit is refused before it starts.
#ifndef TORVASIN_ARENA_MEMORY_H
#define TORVASIN_ARENA_MEMORY_H

#include <cstdint>
#include <string>

#include "world/World.h"

namespace torvasin::arena {

struct MemoryLimit {
    std::uint64_t bytes = 0;
    std::string reason;  // "half of this machine's memory", ...
};

// Half of the machine's memory, or less where this process may not hold
// that much: half of a 32-bit process's address space (2 GiB in the
// large-address-aware arena under a 64-bit Windows, 1 GiB otherwise), or
// the limit that ulimit -v or -d sets natively.
MemoryLimit AvailableMemory();

// "1.3 GB".
std::string Gigabytes(std::uint64_t bytes);

// About how many bytes a run of this world holds at its peak: the world and
// its organisms' tables, and with the picture the paths (or the visit map
// they become) and the images, with the page its frames.
std::uint64_t RunFootprint(const WorldSettings& world, bool picture, bool page);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_MEMORY_H
