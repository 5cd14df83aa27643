// A name handed out by the host, copied into memory of our own.
#ifndef TORVASIN_NAME_COPY_H
#define TORVASIN_NAME_COPY_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Natively a copy and a compare are done where the turn asks for them: in
// 16-byte chunks they take a few instructions. In 4-byte words they take too
// much code to repeat at every place of the scan, and are a call.
#if defined(__x86_64__)
#include <emmintrin.h>  // SSE2, which every x86_64 processor has
#define TORVASIN_NAME_COPY_INLINE inline
#else
#define TORVASIN_NAME_COPY_INLINE [[gnu::noinline]] inline
#endif

namespace torvasin {

namespace names {

// Names are read a chunk at a time: 16 bytes natively, a 4-byte word on
// i386 (plain integer arithmetic, nothing beyond the i686 instruction set).
// Load reads a whole chunk even where the host's string ends inside it; the
// callers only load chunks that lie in a page the string reaches (see
// NameCopy::Assign and LengthOf), so such a read never faults, but it may
// pass the host's block: that single load is exempt from AddressSanitizer.
// Zeros has the lowest set bit at the first zero byte (later bits may be set
// spuriously), Differences is zero when two chunks are equal, and both mark
// byte k with bits of their own, so that FirstBytes(k) keeps the bytes before
// k and ByteOf turns the lowest set bit into its byte.
#if defined(__x86_64__)
struct Chunk {
    using Mask = unsigned;
    static constexpr std::size_t kBytes = 16;
    __m128i value;

    __attribute__((no_sanitize("address"))) static Chunk Load(const char* bytes) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))};
    }
    void Store(char* bytes) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }
    Mask Zeros() const {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(value, _mm_setzero_si128())));
    }
    Mask Differences(Chunk other) const {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(value, other.value))) ^ 0xFFFFu;
    }
    static Mask FirstBytes(std::size_t k) { return (Mask{1} << k) - 1; }
    static std::size_t ByteOf(Mask mask) {
        return static_cast<std::size_t>(std::countr_zero(mask));
    }
};
#else
struct Chunk {
    using Mask = std::uint32_t;
    static constexpr std::size_t kBytes = 4;
    static constexpr Mask kLowBits = 0x01010101u;
    Mask value;

    __attribute__((no_sanitize("address"))) static Chunk Load(const char* bytes) {
        Chunk chunk;
        std::memcpy(&chunk.value, bytes, kBytes);
        return chunk;
    }
    void Store(char* bytes) const { std::memcpy(bytes, &value, kBytes); }
    Mask Zeros() const { return (value - kLowBits) & ~value & (kLowBits << 7); }
    Mask Differences(Chunk other) const { return value ^ other.value; }
    static Mask FirstBytes(std::size_t k) { return (Mask{1} << (8 * k)) - 1; }
    static std::size_t ByteOf(Mask mask) {
        return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
    }
};
#endif

// The smallest page size of the processors this runs on; larger pages are
// multiples of it.
inline constexpr std::uintptr_t kPageBytes = 4096;

}  // namespace names

// Holds the bytes of a zero-terminated host string up to its first zero
// byte; a null pointer gives the empty name.
//
// Where the bytes are, for a given size_ (the one invariant):
// - below kInlineSize, in inline_, with the zero byte after them and every
//   byte of the chunk that holds that zero written, so that a compare may
//   read whole chunks up to it;
// - from kInlineSize on, in block_ (blockSize_ bytes, more than size_), with
//   the zero byte after them; inline_ is then unused. A block stays for the
//   next long name while it is large enough, and goes at Clear.
//
// The copy has no destructor on purpose: the turn frame owns it and calls
// Clear on every way out, including a structured-exception unwind on
// Windows, where no destructor runs. Its constructor leaves inline_
// unwritten, so that setting up a turn costs a few stores.
class NameCopy {
public:
    static constexpr std::size_t kInlineSize = 64;

    NameCopy() noexcept {}  // user-provided: value-initialising a frame does not clear the buffer
    NameCopy(const NameCopy&) = delete;
    NameCopy& operator=(const NameCopy&) = delete;

    // Replaces the held name with a copy of text. Running out of memory is
    // reported the platform's way (std::bad_alloc natively, STATUS_NO_MEMORY
    // raised as a structured exception on Windows), leaving the copy empty.
    void Assign(const char* text) {
        if (text == nullptr) {
            size_ = 0;  // most cells are free: no call for them
        } else {
            AssignText(text);
        }
    }

    // Frees any heap block and leaves the copy empty.
    void Clear() {
        size_ = 0;
        if (block_ != nullptr) FreeBlock();
    }

    bool Empty() const { return size_ == 0; }

    // Same length and same bytes.
    TORVASIN_NAME_COPY_INLINE bool operator==(const NameCopy& other) const {
        using names::Chunk;
        if (size_ != other.size_) return false;
        if (size_ >= kInlineSize) return std::memcmp(block_, other.block_, size_) == 0;
        // The whole chunks, then the bytes before the zero in the chunk that
        // holds it, if any.
        const auto differences = [&](std::size_t i) {
            return Chunk::Load(inline_ + i).Differences(Chunk::Load(other.inline_ + i));
        };
        std::size_t i = 0;
        for (; i + Chunk::kBytes <= size_; i += Chunk::kBytes) {
            if (differences(i) != 0) return false;
        }
        return i == size_ || (differences(i) & Chunk::FirstBytes(size_ - i)) == 0;
    }

private:
    TORVASIN_NAME_COPY_INLINE void AssignText(const char* text) {
        // The chunks of the inline bytes are read from text on: safe while
        // those kInlineSize bytes lie in the page of text's first byte.
        if ((reinterpret_cast<std::uintptr_t>(text) & (names::kPageBytes - 1)) >
            names::kPageBytes - kInlineSize) [[unlikely]] {
            return AssignNearPageEnd(text);
        }
        if (!CopyChunks(text, 0)) AssignLong(text);
    }

    // Copies the chunks of text at i, i + kBytes, ... that end by
    // kInlineSize into inline_; true, with size_ set, at the one that holds
    // the zero byte.
    bool CopyChunks(const char* text, std::size_t i) {
        using names::Chunk;
        for (; i + Chunk::kBytes <= kInlineSize; i += Chunk::kBytes) {
            const Chunk chunk = Chunk::Load(text + i);
            chunk.Store(inline_ + i);
            if (const Chunk::Mask zeros = chunk.Zeros(); zeros != 0) {
                size_ = i + Chunk::ByteOf(zeros);
                return true;
            }
        }
        return false;
    }
    void AssignNearPageEnd(const char* text);
    // A text whose first kInlineSize bytes are not zero.
    void AssignLong(const char* text);
    void FreeBlock();

    alignas(16) char inline_[kInlineSize];
    std::size_t size_ = 0;
    char* block_ = nullptr;
    std::size_t blockSize_ = 0;
};

}  // namespace torvasin

#endif  // TORVASIN_NAME_COPY_H
