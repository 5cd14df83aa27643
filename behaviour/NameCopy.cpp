#include "NameCopy.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <new>
#endif

namespace torvasin {
namespace {

using names::Chunk;
static_assert(NameCopy::kInlineSize % Chunk::kBytes == 0);

// The heap blocks of long names, taken the platform's way; neither returns
// null on failure.
#if defined(_WIN32)
// The process heap, with HEAP_GENERATE_EXCEPTIONS: exhaustion raises
// STATUS_NO_MEMORY, which passes through the turn frame like any failure
// raised by the host. No C++ exception ever leaves the library.
char* AllocateHeapBlock(std::size_t bytes) {
    return static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, bytes));
}
void FreeHeapBlock(char* block) { HeapFree(GetProcessHeap(), 0, block); }
#else
// The global operator new, so that a host that replaces it (to count or to
// limit allocations) sees every block; exhaustion throws std::bad_alloc.
char* AllocateHeapBlock(std::size_t bytes) { return static_cast<char*>(::operator new(bytes)); }
void FreeHeapBlock(char* block) { ::operator delete(block); }
#endif

// The length of text. Natively the C library's strlen. On i386 the shape of
// a generic strlen, because msvcrt's is slow under Wine: bytes up to an
// aligned address, then aligned chunks, each of which lies in one page and
// so in the page of the zero byte once it holds it.
std::size_t LengthOf(const char* text) {
#if defined(__x86_64__)
    return std::strlen(text);
#else
    const char* at = text;
    for (; reinterpret_cast<std::uintptr_t>(at) % Chunk::kBytes != 0; ++at) {
        if (*at == '\0') return static_cast<std::size_t>(at - text);
    }
    for (;; at += Chunk::kBytes) {
        if (const Chunk::Mask zeros = Chunk::Load(at).Zeros(); zeros != 0) {
            return static_cast<std::size_t>(at - text) + Chunk::ByteOf(zeros);
        }
    }
#endif
}

}  // namespace

// Bytes up to an aligned address, then aligned chunks, each of which lies
// in one page, then the bytes left before kInlineSize. The whole of inline_
// is cleared first: a compare reads it in chunks from its start, which are
// not those stored here.
void NameCopy::AssignNearPageEnd(const char* text) {
    std::memset(inline_, 0, sizeof inline_);
    std::size_t i = 0;
    const auto copyByte = [&] {  // false, with size_ set, at the zero byte
        inline_[i] = text[i];
        if (text[i] != '\0') return true;
        size_ = i;
        return false;
    };
    for (; reinterpret_cast<std::uintptr_t>(text + i) % Chunk::kBytes != 0; ++i) {
        if (!copyByte()) return;
    }
    if (CopyChunks(text, i)) return;
    for (i = kInlineSize - (kInlineSize - i) % Chunk::kBytes; i < kInlineSize; ++i) {
        if (!copyByte()) return;
    }
    AssignLong(text);
}

void NameCopy::AssignLong(const char* text) {
    size_ = 0;
    const std::size_t length = kInlineSize + LengthOf(text + kInlineSize);
    if (length >= blockSize_) {
        if (block_ != nullptr) FreeBlock();
        block_ = AllocateHeapBlock(length + 1);
        blockSize_ = length + 1;
    }
    std::memcpy(block_, text, length + 1);
    size_ = length;
}

void NameCopy::FreeBlock() {
    char* block = block_;
    block_ = nullptr;
    blockSize_ = 0;
    FreeHeapBlock(block);
}

}  // namespace torvasin
