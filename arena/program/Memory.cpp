#include "program/Memory.h"

#include <algorithm>
#include <cstdio>

#include "outputs/MapImages.h"
#include "outputs/Viewer.h"
#include "world/World.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace torvasin::arena {

MemoryLimit AvailableMemory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    const bool known = GlobalMemoryStatusEx(&status) != 0;
    const std::uint64_t physical = known ? status.ullTotalPhys : 0;
    const std::uint64_t space = known ? status.ullTotalVirtual : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uint64_t physical =
        pages > 0 && pageSize > 0
            ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
            : 0;
    const std::uint64_t space = sizeof(void*) == 4 ? std::uint64_t{1} << 32 : UINT64_MAX;
#endif
    MemoryLimit limit{physical / 2, "half of this machine's memory"};
    if (sizeof(void*) == 4 && space / 2 < limit.bytes) {
        limit = {space / 2, "half of this 32-bit process's address space"};
    }
#if !defined(_WIN32)
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit set {};
        if (getrlimit(resource, &set) == 0 && set.rlim_cur != RLIM_INFINITY &&
            set.rlim_cur < limit.bytes) {
            limit = {static_cast<std::uint64_t>(set.rlim_cur), "the limit that ulimit sets"};
        }
    }
#endif
    return limit;
}

std::string Gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

std::uint64_t RunFootprint(const WorldSettings& world, bool picture, bool page) {
    const auto cells =
        static_cast<std::uint64_t>(world.width) * static_cast<std::uint64_t>(world.height);
    const auto organisms =
        static_cast<std::uint64_t>(world.kinds) * static_cast<std::uint64_t>(world.perKind);
    // The world, and the reference count the host adapter keeps for each
    // organism between its turns.
    std::uint64_t bytes =
        World::GenerateFootprint(cells, organisms) + organisms * sizeof(std::uint32_t);
    // An image of the levels (and one of the visits): rows, compressed, in
    // Base64.
    const std::uint64_t side = std::min<std::uint64_t>(
        kImageSide, static_cast<std::uint64_t>(std::max(world.width, world.height)));
    const std::uint64_t image = 3 * side * side;
    if (picture) {
        // Each path's first corner on the heap, the corners up to the
        // budget, and the visit map (steps and kind per cell) they become.
        bytes += organisms * 32 + 2 * kPathCornerBudget * sizeof(Point) +
                 cells * (sizeof(std::uint32_t) + 1) + 2 * image;
    }
    if (page) {
        // The frames, held compressed until the page is written (about
        // their raw size at the most), the last one raw, and each
        // organism's state at the start of its turn.
        const std::uint64_t recorded =
            static_cast<std::uint64_t>(viewer::kFrameBudget) +
            std::min<std::uint64_t>(organisms, viewer::kMaxPageOrganisms);
        bytes += viewer::FrameBytesPerOrganism() * recorded + image + organisms * sizeof(TurnStart);
    }
    return bytes;
}

}  // namespace torvasin::arena
