// A name handed out by the host, copied into memory of our own.
#ifndef TORVASIN_NAME_COPY_H
#define TORVASIN_NAME_COPY_H

#include <cstddef>

#include "NameChunk.h"

// With vector chunks (natively) a short name is copied and compared where the
// turn asks for it, without a call; a copy in words (the i386 library) or
// bytes (under the sanitizers) takes too much code for that and is a call.
#if defined(TORVASIN_NAMES_BY_VECTOR)
#define TORVASIN_NAME_COPY_INLINE [[gnu::always_inline]] inline
#else
#define TORVASIN_NAME_COPY_INLINE [[gnu::noinline]] inline
#endif

namespace torvasin {

// Heap blocks for names too long for the inline buffer. The library's
// platform layer defines them: AllocateNameBlock never returns null, it
// reports exhausted memory the platform's way (std::bad_alloc, or
// STATUS_NO_MEMORY raised as a structured exception on Windows).
char* AllocateNameBlock(std::size_t bytes);
void FreeNameBlock(char* block);

// Holds the bytes of a zero-terminated host string up to its first zero
// byte; a null pointer gives the empty name. Names of up to kInlineSize - 1
// bytes are kept in the copy itself; a longer one goes to a heap block that
// later long copies reuse while it is large enough.
//
// The copy has no destructor on purpose: the turn frame owns it and calls
// Clear on every way out, including a structured-exception unwind on
// Windows, where no destructor runs. Its constructor leaves the inline bytes
// unwritten, so that setting up a turn costs a few stores.
class NameCopy {
public:
    static constexpr std::size_t kInlineSize = 64;
    // Bytes after the inline buffer that a copy may write and a compare
    // read: twice the widest chunk names are handled in.
    static constexpr std::size_t kInlinePadding = 32;

    NameCopy() noexcept {}  // user-provided: value-initialising a frame does not clear the buffer
    NameCopy(const NameCopy&) = delete;
    NameCopy& operator=(const NameCopy&) = delete;

    // Replaces the held name with a copy of text. Running out of memory is
    // reported the platform's way, leaving the copy empty.
    void Assign(const char* text) {
        if (text == nullptr || text[0] == '\0') {
            size_ = 0;  // most cells are free: no copy for them
        } else {
            AssignText(text);
        }
    }
    // Assign, and whether the new copy equals other: the name is compared
    // in the same pass over the text that copies it.
    TORVASIN_NAME_COPY_INLINE bool AssignAndCompare(const char* text, const NameCopy& other) {
        if (text == nullptr || text[0] == '\0') {
            size_ = 0;
            return other.Empty();
        }
        return CopyText<true>(text, &other, !other.Empty());
    }

    // Frees any heap block and leaves the copy empty.
    void Clear() {
        if (block_ != nullptr) FreeBlock();
        size_ = 0;
    }

    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }
    const char* Data() const { return Inline() ? inline_ : block_; }

    // Same length and same bytes.
    bool operator==(const NameCopy& other) const;

private:
    bool Inline() const { return size_ < kInlineSize; }
    TORVASIN_NAME_COPY_INLINE void AssignText(const char* text) {  // a non-empty name
        CopyText<false>(text, nullptr, false);
    }
    // Copies a non-empty name and, with Compare, tells whether it equals
    // other; agree starts as whether other may equal it (is not empty).
    template <bool Compare>
    [[gnu::always_inline]] inline bool CopyText(const char* text, const NameCopy* other,
                                                bool agree);
    // CopyText for a text that starts near the end of its page.
    template <bool Compare>
    bool CopyNearPageEnd(const char* text, const NameCopy* other, bool agree);
    // The rest of a name of kInlineSize bytes or more, whose first i bytes
    // are in the inline buffer; agree tells whether they equal other's.
    template <bool Compare>
    bool CopyLong(const char* text, std::size_t i, const NameCopy* other, bool agree);
    // Whether the block takes a name of length bytes with its padding.
    bool Fits(std::size_t length) const { return length + kInlinePadding < blockSize_; }
    // A block for a name of length bytes, in place of the held one, which
    // hands on its first keep bytes.
    void GrowBlock(std::size_t length, std::size_t keep);
    void FreeBlock();

    // A short name and its zero byte, then bytes written up to a chunk past
    // it: the bytes that a compare against this copy may read. A long name in
    // the block ends the same way, and its first kInlineSize bytes stay here
    // too. Aligned so that the chunks of a text read from its start are
    // stored aligned.
    alignas(16) char inline_[kInlineSize + kInlinePadding];
    std::size_t size_ = 0;
    char* block_ = nullptr;
    std::size_t blockSize_ = 0;
};

// A text whose first kInlineSize bytes lie in its page is read from its start
// in chunks; so is other's copy, whose inline bytes hold the start of its
// name whatever its length.
template <bool Compare>
bool NameCopy::CopyText(const char* text, const NameCopy* other, bool agree) {
    if (names::NearPageEnd(text, kInlineSize)) [[unlikely]] {
        return CopyNearPageEnd<Compare>(text, other, agree);
    }
    const char* otherBytes = Compare ? other->inline_ : nullptr;
    const std::size_t end =
        names::CopyChunks<Compare>(inline_, text, otherBytes, 0, kInlineSize, agree);
    if (end < kInlineSize) [[likely]] {
        size_ = end;
        return agree;
    }
    return CopyLong<Compare>(text, end, other, agree);
}

}  // namespace torvasin

#endif  // TORVASIN_NAME_COPY_H
