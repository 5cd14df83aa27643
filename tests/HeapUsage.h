// Bytes of heap in use by the whole process, for leak checks around turns.
#ifndef TORVASIN_TESTS_HEAP_USAGE_H
#define TORVASIN_TESTS_HEAP_USAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvasin::test {

// Natively: bytes held through operator new, counted by the tests'
// replacement (support/HeapCount.h) that every test program links and serves the
// libraries it loads from. On Windows: busy bytes of
// the process heap, where the plug-in allocates.
std::int64_t LiveHeapBytes();

// While it lives, every allocation of at least `bytes` fails the platform's
// way: operator new throws std::bad_alloc natively; on Windows the free
// address-space regions that could hold such a block are reserved, so that
// HeapAlloc cannot find room for it.
class LargeAllocationsFail {
public:
    explicit LargeAllocationsFail(std::size_t bytes);
    ~LargeAllocationsFail();
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;

private:
    std::vector<void*> reserved_;
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HEAP_USAGE_H
