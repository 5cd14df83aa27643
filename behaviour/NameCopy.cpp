#include "NameCopy.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <new>
#endif

namespace torvasin {
namespace {

#if defined(_WIN32)
// HEAP_GENERATE_EXCEPTIONS turns exhaustion into STATUS_NO_MEMORY, which
// passes through the turn frame like any failure raised by the host.
char* AllocateBlock(std::size_t size) {
    return static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, size));
}
void FreeBlock(char* block) { HeapFree(GetProcessHeap(), 0, block); }
#else
char* AllocateBlock(std::size_t size) { return static_cast<char*>(::operator new(size)); }
void FreeBlock(char* block) { ::operator delete(block); }
#endif

}  // namespace

void NameCopy::AssignText(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= capacity_) {
        Release();
        data_ = AllocateBlock(length + 1);
        capacity_ = length + 1;
    }
    std::memcpy(data_, text, length + 1);
    size_ = length;
}

void NameCopy::ReleaseBlock() {
    char* block = data_;
    data_ = inline_;
    capacity_ = kInlineSize;
    FreeBlock(block);
}

bool NameCopy::operator==(const NameCopy& other) const {
    return size_ == other.size_ && std::memcmp(data_, other.data_, size_) == 0;
}

}  // namespace torvasin
