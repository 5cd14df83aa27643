#include "NameCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace torvasin {
namespace {

using names::Chunk;
using names::Mask;
static_assert(NameCopy::kInlineSize % Chunk::kBytes == 0);
static_assert(2 * Chunk::kBytes <= NameCopy::kInlinePadding,
              "a copy writes a chunk of zeros after the chunk of its zero byte");

// Natively and under the sanitizers, the C library's routines take the far
// rest of a long name: in wider steps than a chunk, or checked as a whole.
#if defined(TORVASIN_NAMES_BY_VECTOR) || defined(TORVASIN_NAMES_BY_BYTE)
#define TORVASIN_NAMES_REST_BY_LIBRARY 1
#endif

// The length of text, whose first i bytes are not zero; i is at least
// kBytes.
std::size_t LengthFrom(const char* text, std::size_t i) {
#if defined(TORVASIN_NAMES_REST_BY_LIBRARY)
    return i + std::strlen(text + i);
#else
    for (i -= names::Misalignment(text + i);; i += Chunk::kBytes) {  // aligned chunks only
        if (const Mask zeros = Chunk::Load(text + i).Zeros(); zeros != 0) {
            return i + Chunk::ByteOf(zeros);
        }
    }
#endif
}

// Up to this many bytes, a long name is copied and compared in chunks; the
// C library takes the rest where it does.
#if defined(TORVASIN_NAMES_REST_BY_LIBRARY)
constexpr std::size_t kChunkedBytes = 128;
#else
constexpr std::size_t kChunkedBytes = ~std::size_t{0};
#endif

// Ends a name copied up to its zero byte: that byte and the padding after it.
void EndWithZeros(char* buffer, std::size_t length) {
    std::memset(buffer + length, 0, NameCopy::kInlinePadding);
}

}  // namespace

// Read one byte at a time up to the first aligned address, and in aligned
// chunks after it; other's copy from its bytes, in the block when it is long.
template <bool Compare>
[[gnu::noinline]] bool NameCopy::CopyNearPageEnd(const char* text, const NameCopy* other,
                                                 bool agree) {
    const char* otherBytes = Compare ? other->Data() : nullptr;
    std::size_t i = 0;
    for (; names::Misalignment(text + i) != 0; ++i) {
        const char byte = text[i];
        inline_[i] = byte;
        if constexpr (Compare) agree = agree && byte == otherBytes[i];
        if (byte == '\0') {
            Chunk::Zero().Store(inline_ + i + 1);
            size_ = i;
            return agree;
        }
    }
    const std::size_t end =
        names::CopyChunks<Compare>(inline_, text, otherBytes, i, kInlineSize, agree);
    if (end < kInlineSize) {
        size_ = end;
        return agree;
    }
    return CopyLong<Compare>(text, end, other, agree);
}

// The rest of a long name, from i on, goes straight into the block: while
// the block is large enough, in the same pass that finds its end. Chunks are
// read aligned from here on: going back to the aligned start of the chunk at
// i copies and compares a few bytes again, with the same result.
template <bool Compare>
[[gnu::noinline]] bool NameCopy::CopyLong(const char* text, std::size_t i, const NameCopy* other,
                                          bool agree) {
    size_ = 0;
    const char* otherBytes = Compare ? other->Data() : nullptr;
    i -= names::Misalignment(text + i);
    if (block_ == nullptr) GrowBlock(LengthFrom(text, i), 0);
    std::memcpy(block_, inline_, sizeof inline_);  // a block holds more
    const std::size_t limit = std::min(blockSize_ - kInlinePadding, kChunkedBytes);
    std::size_t end = names::CopyChunks<Compare>(block_, text, otherBytes, i, limit, agree);
    if (end >= limit) {
        // Longer than the block or than the chunked bytes; end may be a zero
        // byte past the limit.
        i = end - names::Misalignment(text + end);
        end = LengthFrom(text, i);
        if (!Fits(end)) GrowBlock(end, i);
        if constexpr (kChunkedBytes == ~std::size_t{0}) {
            names::CopyChunks<Compare>(block_, text, otherBytes, i, blockSize_ - kInlinePadding,
                                       agree);
        } else {
            std::memcpy(block_ + i, text + i, end - i);
            if constexpr (Compare) {
                agree = agree && other->size_ == end &&
                        std::memcmp(block_ + i, otherBytes + i, end - i) == 0;
            }
            EndWithZeros(block_, end);
        }
    }
    size_ = end;
    return agree;
}

void NameCopy::GrowBlock(std::size_t length, std::size_t keep) {
    const std::size_t bytes = (length + 1 + kInlinePadding + 15) & ~std::size_t{15};
    char* fresh = AllocateNameBlock(bytes);
    if (keep != 0) std::memcpy(fresh, block_, keep);
    if (block_ != nullptr) FreeBlock();
    block_ = fresh;
    blockSize_ = bytes;
}

template bool NameCopy::CopyNearPageEnd<false>(const char*, const NameCopy*, bool);
template bool NameCopy::CopyNearPageEnd<true>(const char*, const NameCopy*, bool);
template bool NameCopy::CopyLong<false>(const char*, std::size_t, const NameCopy*, bool);
template bool NameCopy::CopyLong<true>(const char*, std::size_t, const NameCopy*, bool);

void NameCopy::FreeBlock() {
    char* block = block_;
    block_ = nullptr;
    blockSize_ = 0;
    FreeNameBlock(block);
}

bool NameCopy::operator==(const NameCopy& other) const {
    return size_ == other.size_ && std::memcmp(Data(), other.Data(), size_) == 0;
}

}  // namespace torvasin
