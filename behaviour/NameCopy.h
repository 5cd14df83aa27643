// A name handed out by the host, copied into memory of our own.
#ifndef TORVASIN_NAME_COPY_H
#define TORVASIN_NAME_COPY_H

#include <cstddef>

namespace torvasin {

// Holds the bytes of a zero-terminated host string up to its first zero
// byte; a null pointer gives the empty name. Names of up to kInlineSize - 1
// bytes need no heap; a longer one takes a heap block that later copies
// reuse while it is large enough.
//
// The copy has no destructor on purpose: the turn frame owns it and calls
// Release on every way out, including a structured-exception unwind on
// Windows, where no destructor runs.
class NameCopy {
public:
    static constexpr std::size_t kInlineSize = 64;

    NameCopy() = default;
    NameCopy(const NameCopy&) = delete;
    NameCopy& operator=(const NameCopy&) = delete;

    // Replaces the held name with a copy of text. Running out of memory is
    // reported the platform's way (std::bad_alloc, or STATUS_NO_MEMORY raised
    // as a structured exception on Windows), leaving the copy empty.
    void Assign(const char* text) {
        if (text == nullptr || text[0] == '\0') {
            size_ = 0;  // most cells are free: no call for them
        } else {
            AssignText(text);
        }
    }
    // Frees any heap block and leaves the copy empty.
    void Release() {
        if (data_ != inline_) ReleaseBlock();
        size_ = 0;
    }

    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }
    const char* Data() const { return data_; }

    // Same length and same bytes.
    bool operator==(const NameCopy& other) const;

private:
    void AssignText(const char* text);  // a non-empty name
    void ReleaseBlock();                // back to the inline buffer

    char inline_[kInlineSize] = {};
    char* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInlineSize;
};

}  // namespace torvasin

#endif  // TORVASIN_NAME_COPY_H
