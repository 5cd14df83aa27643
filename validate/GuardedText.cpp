/*
 * Puts a text answer at the very end of freshly mapped pages and lets page protection catch its
 * misuse: a write, a read past its end or a read after the next host call faults at once. Placing
 * a text retires the one before it and records the new range in a ring shared by the whole
 * process. When a fault comes, DescribeTextFault looks its address up in that ring and words the
 * broken rule without using the heap.
 */
#include "GuardedText.h"

#include <array>
#include <atomic>
#include <cstring>

#include "Slots.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace torvasin::validate {
namespace {

// The guarded text answers, live and retired, for the fault handler: a
// fixed ring it can read. A text's pages are read-only while it is live and
// unreadable once retired; the page after its terminating zero is never
// readable.
struct Guarded {
    std::atomic<const char*> first{nullptr};  // the pages, the guard page last
    std::atomic<std::size_t> bytes{0};
    std::atomic<const char*> guard{nullptr};
    std::atomic<int> slot{0};
    std::atomic<std::uint32_t> call{0};
    std::atomic<bool> retired{false};
};
// An entry's index is the running count modulo 64, so the 65th text placed takes the first one's
// entry and unmaps its pages; a fault there is then no longer recognised.
constexpr std::size_t kGuarded = 64;
std::array<Guarded, kGuarded> guardedRing;
std::atomic<std::size_t> guardedNext{0};

// Text put together without the heap, for the fault handler.
void Append(char* out, std::size_t size, std::size_t& used, const char* text) {
    while (*text != '\0' && used + 1 < size) out[used++] = *text++;
    out[used] = '\0';
}
// Digits come out lowest first and are then reversed: 305 is collected as 5, 0, 3. The largest
// value, 4294967295, has ten digits, so twelve bytes hold it with its zero; the do loop prints 0
// as one digit.
void AppendNumber(char* out, std::size_t size, std::size_t& used, std::uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Append(out, size, used, text);
}

std::size_t PageBytes() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

char* MapPages(std::size_t bytes) {
#if defined(_WIN32)
    return static_cast<char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
#endif
}
void Protect(char* pages, std::size_t bytes, bool readable = false) {
#if defined(_WIN32)
    DWORD old = 0;
    VirtualProtect(pages, bytes, readable ? PAGE_READONLY : PAGE_NOACCESS, &old);
#else
    mprotect(pages, bytes, readable ? PROT_READ : PROT_NONE);
#endif
}
void UnmapPages(char* pages, std::size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, bytes);
#endif
}

}  // namespace

const char* GuardedText::Place(const std::string& text, int slot, std::uint32_t call) {
    Retire();
    // The text ends at the end of its pages, and an unreadable page follows.
    static const std::size_t page = PageBytes();
    // Rounds the text and its zero up to whole pages: with 4096-byte pages, 4095 characters fill
    // one page exactly and 4096 need two. A text of 5 starts at offset 4090, so its zero is the
    // last byte before the guard page.
    const std::size_t dataPages = (text.size() + 1 + page - 1) / page;
    bytes_ = (dataPages + 1) * page;
    pages_ = MapPages(bytes_);
    if (pages_ == nullptr) return nullptr;
    char* start = pages_ + dataPages * page - (text.size() + 1);
    std::memcpy(start, text.c_str(), text.size() + 1);
    Protect(pages_, dataPages * page, true);
    Protect(pages_ + dataPages * page, page);
    Guarded& g = guardedRing[guardedNext.fetch_add(1) % kGuarded];
    // The ring's oldest range goes for good.
    if (const char* old = g.first.exchange(nullptr); old != nullptr) {
        UnmapPages(const_cast<char*>(old), g.bytes.load());
    }
    g.slot.store(slot);
    g.call.store(call);
    g.bytes.store(bytes_);
    g.guard.store(pages_ + dataPages * page);
    g.retired.store(false);
    // first was null while the other fields changed, and the handler skips an entry whose first is
    // null; storing it last shows the handler a finished entry.
    g.first.store(pages_);
    entry_ = &g;
    return start;
}

void GuardedText::Retire() {
    if (pages_ == nullptr) return;
    // The pages are closed but stay mapped, so their addresses are not reused and a late read
    // faults in a range the ring still knows. Clearing pages_ makes a second Retire do nothing.
    Protect(pages_, bytes_);
    static_cast<Guarded*>(entry_)->retired.store(true);
    pages_ = nullptr;
}

bool DescribeTextFault(const void* address, bool write, char* out, std::size_t size,
                       const char** fix) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const Guarded& g : guardedRing) {
        const auto first = reinterpret_cast<std::uintptr_t>(g.first.load());
        if (first == 0 || at < first || at - first >= g.bytes.load()) continue;
        // The guard page is tested first, so a read or a write there counts as past the end,
        // whether the text is live or retired. A write elsewhere is named as a write even into a
        // retired text; a read of a live text breaks no rule and gives false.
        const bool past = at >= reinterpret_cast<std::uintptr_t>(g.guard.load());
        const bool retiredText = g.retired.load();
        std::size_t used = 0;
        out[0] = '\0';
        if (past) {
            Append(out, size, used, "OrgRun read past the end of ");
        } else if (write) {
            Append(out, size, used, "OrgRun wrote into ");
        } else if (retiredText) {
            Append(out, size, used, "OrgRun read ");
        } else {
            return false;
        }
        Append(out, size, used, host::SlotName(g.slot.load()));
        Append(out, size, used, "'s answer (call ");
        AppendNumber(out, size, used, g.call.load());
        if (past) {
            Append(out, size, used, "), the byte after its terminating zero");
            *fix =
                "read a text answer up to its terminating zero and no further; copy it with "
                "its length";
        } else if (write) {
            Append(out, size, used, "): a host's text answer is read-only");
            *fix = "copy a text answer before changing it";
        } else {
            Append(out, size, used,
                   ") after its next host call: a text answer is valid only until the next call");
            *fix = "copy a returned name before any other call on the interface";
        }
        return true;
    }
    return false;
}

}  // namespace torvasin::validate
