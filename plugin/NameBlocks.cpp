// The heap blocks of long name copies, taken the platform's way.
#include "NameCopy.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <new>
#endif

namespace torvasin {

#if defined(_WIN32)

// The process heap, with HEAP_GENERATE_EXCEPTIONS: exhaustion raises
// STATUS_NO_MEMORY, which passes through the turn frame like any failure
// raised by the host. No C++ exception ever leaves the library.
char* AllocateNameBlock(std::size_t bytes) {
    return static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, bytes));
}
void FreeNameBlock(char* block) { HeapFree(GetProcessHeap(), 0, block); }

#else

// The global operator new, so that a host that replaces it (to count or to
// limit allocations) sees every block; exhaustion throws std::bad_alloc.
char* AllocateNameBlock(std::size_t bytes) { return static_cast<char*>(::operator new(bytes)); }
void FreeNameBlock(char* block) { ::operator delete(block); }

#endif

}  // namespace torvasin
