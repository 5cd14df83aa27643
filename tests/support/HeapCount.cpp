/*
 * Every form of operator new defined here ends in Allocate and every form of operator delete in
 * Free, so one block layout built on malloc serves them all. Allocate puts a header in front of
 * the pointer it hands out, and Free reads that header to find the block's start and the bytes to
 * take off the live total. The counters and the failure threshold are independent relaxed atomics
 * shared by all threads, so they order nothing else between threads.
 */
#include "HeapCount.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// These have constant initialisers, so they are ready even for allocations made while other static
// objects are being constructed.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::size_t> failFrom{SIZE_MAX};

// Each block starts with a header of its alignment (at least the default
// one) that ends in the block's size and, before it, the header's own size.
constexpr std::size_t kDefaultAlignment = alignof(std::max_align_t);
// The two fields must fit into the smallest header: with 8-byte size_t they take 16 bytes.
static_assert(kDefaultAlignment >= 2 * sizeof(std::size_t));

// Takes a pointer that Allocate returned, not the start of the block: [0] is the header's size,
// [1] the requested size.
std::size_t* Fields(void* pointer) { return static_cast<std::size_t*>(pointer) - 2; }

void* Allocate(std::size_t size, std::size_t alignment = kDefaultAlignment) {
    // Refused before anything is counted, so a failed request leaves the counters as they were.
    if (size >= failFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
    const std::size_t header = std::max(alignment, kDefaultAlignment);
    // One header is for the header itself, the other covers the rounding up below, so neither sum
    // can wrap.
    if (size > SIZE_MAX - 2 * header) throw std::bad_alloc();
    void* block = nullptr;
    if (header == kDefaultAlignment) {
        // A request of 0 bytes still allocates the header, so it gets a non-null pointer of its
        // own.
        block = std::malloc(header + size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        block = std::aligned_alloc(header, (header + size + header - 1) / header * header);
    }
    if (block == nullptr) throw std::bad_alloc();
    void* pointer = static_cast<char*>(block) + header;
    Fields(pointer)[0] = header;
    Fields(pointer)[1] = size;
    allocations.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return pointer;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}

void Free(void* pointer) noexcept {
    if (pointer == nullptr) return;
    // The header tells how far back the block starts, so Free needs neither the size nor the
    // alignment that some forms of delete receive.
    const std::size_t header = Fields(pointer)[0];
    frees.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(static_cast<std::int64_t>(Fields(pointer)[1]), std::memory_order_relaxed);
    std::free(static_cast<char*>(pointer) - header);
}

template <typename Allocator>
void* NoThrow(Allocator allocate) noexcept {
    try {
        return allocate();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return NoThrow([size] { return Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return NoThrow([size] { return Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NoThrow([size, alignment] { return AllocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return NoThrow([size, alignment] { return AllocateAligned(size, alignment); });
}

void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}

namespace torvasin::support {

HeapCount CountedHeap() {
    // Three separate loads: while other threads allocate, the values may belong to slightly
    // different moments.
    return {allocations.load(std::memory_order_relaxed), frees.load(std::memory_order_relaxed),
            liveBytes.load(std::memory_order_relaxed)};
}

void FailAllocationsFrom(std::size_t bytes) { failFrom.store(bytes, std::memory_order_relaxed); }

}  // namespace torvasin::support
