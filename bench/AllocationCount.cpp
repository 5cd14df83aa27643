/*
 * Replaces the global operator new and delete with versions that draw on the C heap and count
 * successful allocations and non-null frees. The plain, array, sized, aligned and nothrow forms
 * all lead to Allocate or AllocateAligned and to Free, which update two shared counters. The
 * difference between two Allocations readings tells what ran in between.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by static constructors are counted too.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which the next line would take for exhaustion.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // Keeps the sum below from wrapping round to a small size. With size 20 and alignment 16 it
    // gives 35 / 16 * 16 = 32.
    if (size > SIZE_MAX - align) throw std::bad_alloc();
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
    void* block = std::aligned_alloc(align, rounded);
    if (block == nullptr) throw std::bad_alloc();
    allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Blocks from malloc and aligned_alloc both go back through free, so one routine serves every
// delete. Null is not counted, as no allocation stands behind it.
void Free(void* block) noexcept {
    if (block == nullptr) return;
    frees.fetch_add(1, std::memory_order_relaxed);
    std::free(block);
}

// Turns the bad_alloc of either allocator into the null that nothrow callers expect; a failed
// attempt leaves the count unchanged.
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

namespace torvasin::bench {

// The two loads are separate, so while other threads allocate, the pair may not show one single
// moment.
AllocationCount Allocations() {
    return {allocations.load(std::memory_order_relaxed), frees.load(std::memory_order_relaxed)};
}

}  // namespace torvasin::bench
