// Text put together in a buffer of fixed size, without the heap, for a
// signal handler: what does not fit is cut off, and the text always ends
// with its zero.
#ifndef TORVASIN_VALIDATE_BOUNDEDTEXT_H
#define TORVASIN_VALIDATE_BOUNDEDTEXT_H

#include <cstddef>
#include <cstdint>

namespace torvasin::validate {

class BoundedText {
public:
    explicit BoundedText(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    BoundedText& operator<<(const char* text) {
        while (*text != '\0' && used_ + 1 < size_) out_[used_++] = *text++;
        out_[used_] = '\0';
        return *this;
    }
    BoundedText& Number(std::uint64_t value, unsigned base) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0);
        if (base == 16) *this << "0x";
        char text[24];
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = '\0';
        return *this << text;
    }

private:
    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_BOUNDEDTEXT_H
