// A text answer in pages of its own, as a host may keep its texts: the pages
// are read-only while the text is live and unreadable once it is retired
// (at the next call), and the page right after its terminating zero is
// never readable. A ring of them, live and retired, lets the fault handler
// tell which rule a fault broke.
#ifndef TORVASIN_VALIDATE_GUARDED_TEXT_H
#define TORVASIN_VALIDATE_GUARDED_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvasin::validate {

class GuardedText {
public:
    // Retires the text before, and places this one; null when no pages can
    // be had. call: the call's number in its turn, for the messages.
    const char* Place(const std::string& text, int slot, std::uint32_t call);
    // The text placed last becomes unreadable.
    void Retire();

private:
    char* pages_ = nullptr;
    std::size_t bytes_ = 0;
    void* entry_ = nullptr;  // its entry in the fault handler's ring
};

// When address lies in the pages of a guarded text answer and the fault
// there breaks a rule (a read past its end, a write, a read after the next
// call): true, with the fault in out and the first thing to try in fix.
// Safe in a signal handler.
bool DescribeTextFault(const void* address, bool write, char* out, std::size_t size,
                       const char** fix);

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_GUARDED_TEXT_H
