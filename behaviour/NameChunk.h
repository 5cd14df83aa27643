// How names are read from the host: a chunk at a time, never into a page
// that the text does not reach. NameCopy builds on these; they are inline so
// that the short copy is done where a turn asks for it.
#ifndef TORVASIN_NAME_CHUNK_H
#define TORVASIN_NAME_CHUNK_H

#include <bit>
#include <cstddef>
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

// How far the loops over chunks are unrolled (see CopyChunks).
#if defined(TORVASIN_NAMES_BY_VECTOR)
#define TORVASIN_CHUNK_LOOP _Pragma("GCC unroll 4")
#else
#define TORVASIN_CHUNK_LOOP _Pragma("GCC unroll 1")
#endif

namespace torvasin::names {

static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

// Names are read, copied and compared a chunk at a time.
//
// A host's string may end right before an unreadable page, so a read past
// its zero byte must stay in the page of that zero. Two cases are safe:
// - the first bytes that a copy keeps inline (NameCopy::kInlineSize) lie in
//   the page of the first byte (which is readable): then every chunk read
//   among them is in that page too, at any alignment;
// - a chunk read is aligned to its size, a power of two that divides the
//   page size: it lies in one page, and the chunk holding the zero lies in
//   the page of that zero. No read goes past that chunk.
// Text that starts near the end of a page is read one byte at a time up to
// the first aligned address, and in aligned chunks after it. Past its inline
// bytes a long name is read in aligned chunks too.
//
// A copy ends with one chunk of zeros right after the chunk that holds the
// zero byte (after the zero byte itself when it was copied alone), so every
// byte up to a chunk past the zero is written. A compare reads the other copy
// in the same chunks as its text, and most texts are read from their start:
// then each chunk it loads is exactly one earlier store, which the processor
// forwards to the load. Zeros stored from the zero byte on would overlap the
// end of that chunk and hold the load until both stores reach the cache.
//
// A chunk type gives Load and Store (any alignment), Zero, Zeros (a mask in which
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
    static Chunk Zero() { return {_mm_setzero_si128()}; }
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
    static Chunk Zero() { return {0}; }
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

// Every bit up to and including the lowest set bit.
inline Mask UpToLowest(Mask mask) { return static_cast<Mask>(mask ^ static_cast<Mask>(mask - 1)); }

// The smallest page size of the processors this runs on; larger pages are
// multiples of it.
constexpr std::uintptr_t kPageBytes = 4096;

inline std::size_t Misalignment(const char* bytes) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(bytes) & (Chunk::kBytes - 1));
}
// Whether the first bytes bytes from text may reach into the next page.
inline bool NearPageEnd(const char* text, std::size_t bytes) {
    return (reinterpret_cast<std::uintptr_t>(text) & (kPageBytes - 1)) > kPageBytes - bytes;
}

// Ends a copy whose zero byte lies in the chunk stored at dest + i, and
// returns the index of that zero byte.
inline std::size_t EndAfter(char* dest, std::size_t i, Mask zeros) {
    Chunk::Zero().Store(dest + i + Chunk::kBytes);
    return i + Chunk::ByteOf(zeros);
}

// Copies the chunks of text at i, i + kBytes, ... to the same places in dest
// while i is below limit, and returns the index of text's zero byte, or the
// first i at or past limit when none came before. The caller ensures that
// each chunk read is safe (see above) and that dest takes limit - 1 +
// 2 * kBytes bytes.
//
// `agree` tells whether text and `other` are equal so far; with Compare, it
// stays true only while they are equal up to the zero byte. Both texts are
// written up to a chunk past their zero byte, and a chunk of other is read
// only while the two agree so far, so never beyond them.
template <bool Compare>
[[gnu::always_inline]] inline std::size_t CopyChunks(char* dest, const char* text,
                                                     const char* other, std::size_t i,
                                                     std::size_t limit, bool& agree) {
    // In vector chunks the loops are unrolled: the inline bytes are four
    // chunks, and the copy is done where the turn asks for it. In words
    // they are neither unrolled nor peeled: that would check the limit as
    // often, in more code (the inline bytes are 16 chunks).
    //
    // While the two agree, other's bytes before i are not zero: its zero
    // byte, and so its written bytes, reach to i and a chunk beyond.
    if constexpr (Compare) {
        TORVASIN_CHUNK_LOOP
        for (; i < limit; i += Chunk::kBytes) {
            if (!agree) break;
            const Chunk chunk = Chunk::Load(text + i);
            chunk.Store(dest + i);
            const Mask differences = chunk.Differences(Chunk::Load(other + i));
            if (const Mask zeros = chunk.Zeros(); zeros != 0) {
                agree = (differences & UpToLowest(zeros)) == 0;
                return EndAfter(dest, i, zeros);
            }
            agree = differences == 0;
        }
    }
    TORVASIN_CHUNK_LOOP
    for (; i < limit; i += Chunk::kBytes) {
        const Chunk chunk = Chunk::Load(text + i);
        chunk.Store(dest + i);
        if (const Mask zeros = chunk.Zeros(); zeros != 0) return EndAfter(dest, i, zeros);
    }
    return i;
}

}  // namespace torvasin::names

#endif  // TORVASIN_NAME_CHUNK_H
