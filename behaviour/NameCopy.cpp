#include "NameCopy.h"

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
// the first aligned address, and in aligned chunks after it. The rest of a
// long name is left to the C library.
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

bool Aligned(const char* bytes) {
    return (reinterpret_cast<std::uintptr_t>(bytes) & (Chunk::kBytes - 1)) == 0;
}
bool NearPageEnd(const char* text) {
    return (reinterpret_cast<std::uintptr_t>(text) & (kPageBytes - 1)) >
           kPageBytes - NameCopy::kInlineSize;
}

// Copies text into buffer while it fits and returns the length of text:
// below kInlineSize, the name and its zero are in the buffer; otherwise only
// its first kInlineSize bytes are. The buffer takes kInlineSize +
// kInlinePadding bytes.
//
// With Compare, the copy is compared as it goes with `other`, a short name
// whose bytes are written up to kInlinePadding past its zero byte, and
// `same` tells whether the two are equal. A chunk of `other` is read only
// while the two agree so far, so never beyond those written bytes.
template <bool Compare>
std::size_t CopyShort(char* buffer, const char* text, const char* other, bool& same) {
    std::size_t i = 0;
    bool agree = Compare;
    if (NearPageEnd(text)) {
        for (; !Aligned(text + i); ++i) {
            const char byte = text[i];
            buffer[i] = byte;
            if constexpr (Compare) agree = agree && byte == other[i];
            if (byte == '\0') {
                same = agree;
                return i;
            }
        }
    }
    // While the two agree, other's bytes before i are not zero: its zero
    // byte, and so its written bytes, reach to i and a chunk beyond.
    if constexpr (Compare) {
        for (; agree && i < NameCopy::kInlineSize; i += Chunk::kBytes) {
            const Chunk chunk = Chunk::Load(text + i);
            chunk.Store(buffer + i);
            const Mask differences = chunk.Differences(Chunk::Load(other + i));
            if (const Mask zeros = chunk.Zeros(); zeros != 0) {
                same = (differences & UpToLowest(zeros)) == 0;
                return i + Chunk::ByteOf(zeros);
            }
            agree = differences == 0;
        }
    }
    same = false;
    for (; i < NameCopy::kInlineSize; i += Chunk::kBytes) {
        const Chunk chunk = Chunk::Load(text + i);
        chunk.Store(buffer + i);
        if (const Mask zeros = chunk.Zeros(); zeros != 0) return i + Chunk::ByteOf(zeros);
    }
    return i + std::strlen(text + i);  // a long name: the C library finds its end
}

// Writes the zero byte of a short name and the padding after it.
void EndWithZeros(char* buffer, std::size_t length) {
    std::memset(buffer + length, 0, NameCopy::kInlinePadding);
}

}  // namespace

void NameCopy::AssignText(const char* text) {
    bool same = false;
    const std::size_t length = CopyShort<false>(inline_, text, nullptr, same);
    if (length >= kInlineSize) {
        AssignLong(text, length);
        return;
    }
    EndWithZeros(inline_, length);
    size_ = length;
}

bool NameCopy::AssignAndCompare(const char* text, const NameCopy& other) {
    if (text == nullptr || text[0] == '\0') {
        size_ = 0;
        return other.Empty();
    }
    if (other.Empty() || !other.Inline()) {
        AssignText(text);
        return *this == other;
    }
    bool same = false;
    const std::size_t length = CopyShort<true>(inline_, text, other.inline_, same);
    if (length >= kInlineSize) {
        AssignLong(text, length);
        return false;  // other is shorter
    }
    EndWithZeros(inline_, length);
    size_ = length;
    return same;
}

void NameCopy::AssignLong(const char* text, std::size_t length) {
    size_ = 0;
    if (length >= blockSize_) {
        if (block_ != nullptr) FreeBlock();
        block_ = AllocateNameBlock(length + 1);
        blockSize_ = length + 1;
    }
    std::memcpy(block_, text, length + 1);
    size_ = length;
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
