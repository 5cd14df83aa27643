// The process's heap as operator new sees it: blocks and bytes counted one
// by one, and allocations from a given size on made to fail.
//
// A program gets this by linking torvasin_heap_count (native builds only),
// which replaces the global operator new and delete. Linked with its symbols
// exported, the program also serves the plug-in library it loads: every block
// the plug-in takes through operator new is counted here. Only the test and
// benchmark programs link it; the arena keeps the C++ runtime's own.
#ifndef TORVASIN_SUPPORT_HEAP_COUNT_H
#define TORVASIN_SUPPORT_HEAP_COUNT_H

#include <cstddef>
#include <cstdint>

namespace torvasin::support {

struct HeapCount {
    std::uint64_t allocations = 0;  // since the program started
    std::uint64_t frees = 0;        // of non-null pointers
    std::int64_t liveBytes = 0;     // requested by the blocks not yet freed
};

HeapCount CountedHeap();

// From now on every allocation of at least bytes throws std::bad_alloc (the
// nothrow forms return null); SIZE_MAX lets all of them through again.
void FailAllocationsFrom(std::size_t bytes);

}  // namespace torvasin::support

#endif  // TORVASIN_SUPPORT_HEAP_COUNT_H
