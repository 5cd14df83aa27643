// Heap allocations counted one by one, for the whole process.
//
// The benchmark program links the tests' counting operator new and
// delete (HeapCount.h) with its symbols exported, so the plug-in library it
// loads binds to them too: every block the plug-in takes through operator
// new is counted.
#ifndef TORVASIN_BENCH_ALLOCATION_COUNT_H
#define TORVASIN_BENCH_ALLOCATION_COUNT_H

#include <cstdint>

#include "HeapCount.h"

namespace torvasin::bench {

struct AllocationCount {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;  // of non-null pointers
};

// The counts since the program started.
inline AllocationCount Allocations() {
    const support::HeapCount heap = support::CountedHeap();
    return {heap.allocations, heap.frees};
}

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_ALLOCATION_COUNT_H
