// Bytes of heap in use by the whole process, for leak checks around turns.
#ifndef TORVASIN_TESTS_HEAP_USAGE_H
#define TORVASIN_TESTS_HEAP_USAGE_H

#include <cstdint>

namespace torvasin::test {

// Natively: bytes held through operator new, which this test program
// replaces for itself and the libraries it loads. On Windows: busy bytes of
// the process heap, where the plug-in allocates.
std::int64_t LiveHeapBytes();

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HEAP_USAGE_H
