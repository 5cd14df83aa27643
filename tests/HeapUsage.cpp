#include "HeapUsage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#endif

#if !defined(_WIN32)
namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::size_t> failFrom{SIZE_MAX};

// Each block carries its size in front, so that delete can count it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    if (size >= failFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return static_cast<char*>(block) + kHeader;
}

void Free(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    liveBytes.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)),
                        std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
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
std::int64_t LiveHeapBytes() { return liveBytes.load(std::memory_order_relaxed); }

LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes) {
    failFrom.store(bytes, std::memory_order_relaxed);
}

LargeAllocationsFail::~LargeAllocationsFail() {
    failFrom.store(SIZE_MAX, std::memory_order_relaxed);
}
#endif

}  // namespace torvasin::test
