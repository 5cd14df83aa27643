#include "NameCopy.h"

#include <bit>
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

namespace torvasin {
namespace {

// The unit a short name is read, copied and compared in.
//
// A host's string may end right before an unreadable page. Reading it a word
// at a time stays safe because every word read from the host is aligned: a
// page is a whole number of words, so an aligned word lies in one page, and
// the word holding the terminating zero lies in the page of that zero. No
// read goes past that word. The first bytes up to the first aligned address
// are read one by one.
#if defined(TORVASIN_NAMES_BY_BYTE)
using Word = unsigned char;
#else
using Word = std::uintptr_t;
#endif
constexpr std::size_t kWordBytes = sizeof(Word);
static_assert(kWordBytes <= sizeof(std::uintptr_t), "the inline buffer pads one word");
static_assert(NameCopy::kInlineSize % kWordBytes == 0);
static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

constexpr Word kLowBits = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF);  // 0x01s
constexpr Word kHighBits = static_cast<Word>(kLowBits << 7);                      // 0x80s

Word Load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, kWordBytes);
    return word;
}
void Store(char* bytes, Word word) { std::memcpy(bytes, &word, kWordBytes); }

// The high bit of the first zero byte (lowest address) is set, and no bit
// below it; bytes after it may show as zero too.
Word ZeroBytes(Word word) {
    return static_cast<Word>(static_cast<Word>(word - kLowBits) & static_cast<Word>(~word) &
                             kHighBits);
}
// The index of the first zero byte, given ZeroBytes(word) != 0.
std::size_t FirstZero(Word zeros) { return static_cast<std::size_t>(std::countr_zero(zeros)) / 8; }
// Every bit of the bytes up to and including the first zero byte.
Word UpToFirstZero(Word zeros) { return static_cast<Word>(zeros ^ static_cast<Word>(zeros - 1)); }

bool Aligned(const char* bytes) {
    return (reinterpret_cast<std::uintptr_t>(bytes) & (kWordBytes - 1)) == 0;
}

// Copies text into buffer while it fits: returns the length of text when it
// is below kInlineSize, with the name and its zero in the buffer; otherwise
// a value of kInlineSize or more. The buffer takes kInlineSize + a word.
//
// With Compare, the copy is compared as it goes with `other`, a short name
// readable up to its zero byte and one word beyond, and `same` tells whether
// the two are equal. Bytes of `other` are read only while the two agree, so
// never past its zero byte's word.
template <bool Compare>
std::size_t CopyShort(char* buffer, const char* text, const char* other, bool& same) {
    std::size_t i = 0;
    bool agree = Compare;
    for (; !Aligned(text + i); ++i) {
        const char byte = text[i];
        buffer[i] = byte;
        if constexpr (Compare) agree = agree && byte == other[i];
        if (byte == '\0') {
            same = agree;
            return i;
        }
    }
    // While the two agree, other's bytes before i are not zero: its zero
    // byte, and so its defined bytes, reach to i and a word beyond.
    if constexpr (Compare) {
        for (; agree && i < NameCopy::kInlineSize; i += kWordBytes) {
            const Word word = Load(text + i);
            Store(buffer + i, word);
            const Word difference = word ^ Load(other + i);
            if (const Word zeros = ZeroBytes(word); zeros != 0) {
                same = (difference & UpToFirstZero(zeros)) == 0;
                return i + FirstZero(zeros);
            }
            agree = difference == 0;
        }
    }
    same = false;
    for (; i < NameCopy::kInlineSize; i += kWordBytes) {
        const Word word = Load(text + i);
        Store(buffer + i, word);
        if (const Word zeros = ZeroBytes(word); zeros != 0) return i + FirstZero(zeros);
    }
    return i;
}

}  // namespace

void NameCopy::AssignText(const char* text) {
    bool same = false;
    const std::size_t length = CopyShort<false>(inline_, text, nullptr, same);
    if (length >= kInlineSize) {
        AssignLong(text);
        return;
    }
    Store(inline_ + length, 0);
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
        AssignLong(text);
        return false;  // other is shorter
    }
    Store(inline_ + length, 0);
    size_ = length;
    return same;
}

void NameCopy::AssignLong(const char* text) {
    const std::size_t length = std::strlen(text);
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
