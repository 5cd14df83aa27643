#include "HeapUsage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "HeapCount.h"
#endif

namespace torvasin::test {

#if defined(_WIN32)
std::int64_t LiveHeapBytes() {
    HANDLE heap = GetProcessHeap();
    std::int64_t busy = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    HeapUnlock(heap);
    return busy;
}

LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes) {
    // Reserve blocks of that size until the system has no room left for one;
    // reserved address space commits no memory.
    while (void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS)) {
        reserved_.push_back(region);
    }
}

LargeAllocationsFail::~LargeAllocationsFail() {
    for (void* region : reserved_) VirtualFree(region, 0, MEM_RELEASE);
}
#else
std::int64_t LiveHeapBytes() { return support::CountedHeap().liveBytes; }

LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes) {
    support::FailAllocationsFrom(bytes);
}

LargeAllocationsFail::~LargeAllocationsFail() { support::FailAllocationsFrom(SIZE_MAX); }
#endif

}  // namespace torvasin::test
