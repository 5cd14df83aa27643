// Heap allocations counted one by one, for the whole process.
//
// The benchmark program replaces the global operator new and delete. It is
// linked with its symbols exported, so the plug-in library it loads binds to
// these replacements too: every block the plug-in takes through operator new
// is counted here.
#ifndef TORVASIN_BENCH_ALLOCATION_COUNT_H
#define TORVASIN_BENCH_ALLOCATION_COUNT_H

#include <cstdint>

namespace torvasin::bench {

struct AllocationCount {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;  // of non-null pointers
};

// The counts since the program started.
AllocationCount Allocations();

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_ALLOCATION_COUNT_H
