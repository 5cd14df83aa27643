// The heap in use for a test program on the C library's own heap, with no
// counting operator new: glibc's count of the bytes it has handed out.
#include <malloc.h>

#include "HeapUsage.h"

namespace torvasin::test {

std::int64_t LiveHeapBytes() { return static_cast<std::int64_t>(mallinfo2().uordblks); }

}  // namespace torvasin::test
