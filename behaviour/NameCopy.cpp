#include "NameCopy.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

// Under AddressSanitizer (the sanitizer and fuzz builds) names are read a
// byte at a time, so that every read stays inside the host's string.
#if defined(__SANITIZE_ADDRESS__)
#define TORVASIN_NAMES_BY_BYTE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVASIN_NAMES_BY_BYTE 1
#endif
#endif

#if !defined(TORVASIN_NAMES_BY_BYTE) && defined(__x86_64__)
#include <emmintrin.h>  // SSE2, which every x86_64 processor has
#define TORVASIN_NAMES_BY_VECTOR 1
#endif

namespace torvasin {
namespace {

static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

// Names are read, copied and compared a chunk at a time.
//
// A host's string may end right before an unreadable page, so a read past
// its zero byte must stay in the page of that zero. Two cases are safe:
// - the first kInlineSize bytes lie in the page of the first byte (which is
//   readable): then every chunk read among them is in that page too, at any
//   alignment;
// - a chunk read is aligned to its size, a power of two that divides the
//   page size: it lies in one page, and the chunk holding the zero lies in
//   the page of that zero. No read goes past that chunk.
// Text that starts near the end of a page is read one byte at a time up to
// the first aligned address, and in aligned chunks after it. Past the first
// kInlineSize bytes a long name is read in aligned chunks too.
// A chunk type gives Load and Store (any alignment), Zeros (a mask in which
// the lowest set bit marks the first zero byte; later bits may be set
// spuriously), Differences (a mask, zero when two chunks are equal) and the
// byte index of a mask bit.
#if defined(TORVASIN_NAMES_BY_VECTOR)

// Sixteen bytes; one mask bit per byte.
struct Chunk {
    using Mask = unsigned;
    static constexpr std::size_t kBytes = 16;
    __m128i value;

    static Chunk Load(const char* bytes) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))};
    }
    void Store(char* bytes) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }
    Mask Zeros() const {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(value, _mm_setzero_si128())));
    }
    Mask Differences(const Chunk& other) const {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(value, other.value))) ^ 0xFFFFu;
    }
    static std::size_t ByteOf(Mask lowest) {
        return static_cast<std::size_t>(std::countr_zero(lowest));
    }
};

#else

// A machine word (one byte under the sanitizers); the mask has the high bit
// of each zero byte. Plain integer arithmetic: nothing beyond the i686
// instruction set.
struct Chunk {
#if defined(TORVASIN_NAMES_BY_BYTE)
    using Mask = unsigned char;
#else
    using Mask = std::uintptr_t;
#endif
    static constexpr std::size_t kBytes = sizeof(Mask);
    static constexpr Mask kLowBits = static_cast<Mask>(static_cast<Mask>(~Mask{0}) / 0xFF);
    static constexpr Mask kHighBits = static_cast<Mask>(kLowBits << 7);
    Mask value;

    static Chunk Load(const char* bytes) {
        Chunk chunk;
        std::memcpy(&chunk.value, bytes, kBytes);
        return chunk;
    }
    void Store(char* bytes) const { std::memcpy(bytes, &value, kBytes); }
    Mask Zeros() const {
        return static_cast<Mask>(static_cast<Mask>(value - kLowBits) & static_cast<Mask>(~value) &
                                 kHighBits);
    }
    Mask Differences(const Chunk& other) const { return static_cast<Mask>(value ^ other.value); }
    // Counts the bytes up to and including the marked one by summing one
    // bit of each into the top byte.
    static std::size_t ByteOf(Mask lowest) {
        const auto upTo = static_cast<Mask>(static_cast<Mask>(lowest ^ (lowest - 1)) & kLowBits);
        return static_cast<std::size_t>(static_cast<Mask>(upTo * kLowBits) >> (8 * (kBytes - 1))) -
               1;
    }
};

#endif

using Mask = Chunk::Mask;
static_assert(NameCopy::kInlineSize % Chunk::kBytes == 0);
static_assert(Chunk::kBytes <= NameCopy::kInlinePadding, "a compare may read a chunk past a zero");

// Every bit up to and including the lowest set bit.
Mask UpToLowest(Mask mask) { return static_cast<Mask>(mask ^ static_cast<Mask>(mask - 1)); }

// The smallest page size of the processors this runs on; larger pages are
// multiples of it.
constexpr std::uintptr_t kPageBytes = 4096;

std::size_t Misalignment(const char* bytes) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(bytes) & (Chunk::kBytes - 1));
}
bool NearPageEnd(const char* text) {
    return (reinterpret_cast<std::uintptr_t>(text) & (kPageBytes - 1)) >
           kPageBytes - NameCopy::kInlineSize;
}

// Copies the chunks of text at i, i + kBytes, ... to the same places in dest
// while i is below limit, and returns the index of text's zero byte, or the
// first i at or past limit when none came before. The caller ensures that
// each chunk read is safe (see above) and that dest takes limit - 1 +
// kBytes bytes.
//
// `agree` tells whether text and `other` are equal so far; with Compare, it
// stays true only while they are equal up to the zero byte. Both texts are
// written up to kInlinePadding bytes past their zero byte, and a chunk of
// other is read only while the two agree so far, so never beyond them.
template <bool Compare>
[[gnu::always_inline]] inline std::size_t CopyChunks(char* dest, const char* text,
                                                     const char* other, std::size_t i,
                                                     std::size_t limit, bool& agree) {
    // While the two agree, other's bytes before i are not zero: its zero
    // byte, and so its written bytes, reach to i and a chunk beyond.
    if constexpr (Compare) {
        for (; agree && i < limit; i += Chunk::kBytes) {
            const Chunk chunk = Chunk::Load(text + i);
            chunk.Store(dest + i);
            const Mask differences = chunk.Differences(Chunk::Load(other + i));
            if (const Mask zeros = chunk.Zeros(); zeros != 0) {
                agree = (differences & UpToLowest(zeros)) == 0;
                return i + Chunk::ByteOf(zeros);
            }
            agree = differences == 0;
        }
    }
    // Peeling this loop would check the limit as often, in more code.
#pragma GCC unroll 1
    for (; i < limit; i += Chunk::kBytes) {
        const Chunk chunk = Chunk::Load(text + i);
        chunk.Store(dest + i);
        if (const Mask zeros = chunk.Zeros(); zeros != 0) return i + Chunk::ByteOf(zeros);
    }
    return i;
}

// Copies text into buffer up to its first kInlineSize bytes, comparing it
// with other as CopyChunks does, and returns the index of its zero byte, or
// an index of at least kInlineSize (and below kInlineSize + kBytes) up to
// which text is copied, and has no zero, when the name is longer. The buffer
// takes kInlineSize + kInlinePadding bytes.
template <bool Compare>
[[gnu::always_inline]] inline std::size_t CopyStart(char* buffer, const char* text,
                                                    const char* other, bool& agree) {
    std::size_t i = 0;
    if (NearPageEnd(text)) {
        for (; Misalignment(text + i) != 0; ++i) {
            const char byte = text[i];
            buffer[i] = byte;
            if constexpr (Compare) agree = agree && byte == other[i];
            if (byte == '\0') return i;
        }
    }
    return CopyChunks<Compare>(buffer, text, other, i, NameCopy::kInlineSize, agree);
}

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
    for (i -= Misalignment(text + i);; i += Chunk::kBytes) {  // aligned chunks only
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

// Writes the zero byte of a name and the padding after it.
void EndWithZeros(char* buffer, std::size_t length) {
    std::memset(buffer + length, 0, NameCopy::kInlinePadding);
}

}  // namespace

template <bool Compare>
[[gnu::always_inline]] inline bool NameCopy::CopyText(const char* text, const NameCopy* other) {
    bool agree = Compare;
    const char* otherBytes = Compare ? other->Data() : nullptr;
    const std::size_t end = CopyStart<Compare>(inline_, text, otherBytes, agree);
    if (end < kInlineSize) [[likely]] {
        EndWithZeros(inline_, end);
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
    i -= Misalignment(text + i);
    if (block_ == nullptr) GrowBlock(LengthFrom(text, i), 0);
    std::memcpy(block_, inline_, sizeof inline_);  // a block holds more
    const std::size_t limit = std::min(blockSize_ - kInlinePadding, kChunkedBytes);
    std::size_t end = CopyChunks<Compare>(block_, text, otherBytes, i, limit, agree);
    if (end >= limit) {
        // Longer than the block or than the chunked bytes; end may be a zero
        // byte past the limit.
        i = end - Misalignment(text + end);
        end = LengthFrom(text, i);
        if (!Fits(end)) GrowBlock(end, i);
        if constexpr (kChunkedBytes == ~std::size_t{0}) {
            CopyChunks<Compare>(block_, text, otherBytes, i, blockSize_ - kInlinePadding, agree);
        } else {
            std::memcpy(block_ + i, text + i, end - i);
            if constexpr (Compare) {
                agree = agree && other->size_ == end &&
                        std::memcmp(block_ + i, otherBytes + i, end - i) == 0;
            }
        }
    }
    EndWithZeros(block_, end);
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

void NameCopy::AssignText(const char* text) { CopyText<false>(text, nullptr); }

bool NameCopy::AssignAndCompare(const char* text, const NameCopy& other) {
    if (text == nullptr || text[0] == '\0') {
        size_ = 0;
        return other.Empty();
    }
    if (other.Empty()) {
        AssignText(text);
        return false;
    }
    return CopyText<true>(text, &other);
}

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
