/*
 * Cleans up and reports when the process ends early. Paths of temporary files sit in a fixed table
 * that RegisterTemporary fills and UnregisterTemporary frees; the exit hook, the fatal signal
 * handler and the second interrupt each empty it through RemoveTemporaries. For the message, the
 * last two join the counters in place with the shape published by SetRun. InstallFatalHandlers has
 * to run before a signal can be reported or the progress line cleared.
 */
#include "Emergency.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CommandLine.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace torvasin::arena::emergency {

Place place;

namespace {

constexpr const char* kProgram = "torvasin-arena";

// A slot holds its path in place, so that a handler on another thread (the
// console's, on Windows) never reads freed memory.
constexpr std::size_t kSlots = 16;
// Counts the terminating zero, so the longest path held has 4095 characters.
constexpr std::size_t kMaxPath = 4096;
struct Slot {
    std::atomic<bool> used{false};
    char path[kMaxPath] = {};
};
Slot slots[kSlots];
// Only registrations take this flag. The removal code never waits for it, so a signal that lands
// in the middle of a registration cannot deadlock.
std::atomic<bool> taking{false};  // one registration at a time
std::atomic<bool> hooked{false};

// Null outside a run; otherwise it points to shapeCopy. Handlers load it once and test it before
// using the names or totals.
std::atomic<const RunShape*> shape{nullptr};
RunShape shapeCopy;
bool errIsTerminal = false;

void RemoveFile(const char* path) {
#if defined(_WIN32)
    DeleteFileA(path);
#else
    unlink(path);
#endif
}

void RemoveAtExit() { RemoveTemporaries(); }

// One line of text for standard error, built without allocation.
class Line {
public:
    // Text beyond the buffer is dropped without a word; Write still ends the line properly.
    Line& operator<<(const char* text) {
        while (*text != '\0' && size_ < sizeof(buffer_)) buffer_[size_++] = *text++;
        return *this;
    }
    Line& operator<<(std::int64_t number) {
        char digits[24];
        std::size_t count = 0;
        const bool negative = number < 0;
        // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose
        // magnitude, 2 to the power 63, does not fit the signed type.
        std::uint64_t value =
            negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
        // Digits come out lowest first and are written back in reverse: 305 is stored as 5, 0, 3.
        // Testing at the end lets zero still give one digit.
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (negative) *this << "-";
        while (count > 0 && size_ < sizeof(buffer_)) buffer_[size_++] = digits[--count];
        return *this;
    }
    // Writes the line, ending it with a line break even when it was cut.
    void Write() {
        // A full buffer gives up its last character for the line break: 2047 characters of text
        // and the break.
        if (size_ == sizeof(buffer_)) --size_;
        buffer_[size_++] = '\n';
        const char* data = buffer_;
        std::size_t left = size_;
        while (left > 0) {
#if defined(_WIN32)
            DWORD written = 0;
            if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), data, static_cast<DWORD>(left), &written,
                           nullptr) ||
                written == 0) {
                return;
            }
#else
            const ssize_t written = write(2, data, left);
            // A signal may interrupt the write before any byte is out, so it is tried again; any
            // other error abandons the message. A partial write goes on from where it stopped.
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
#endif
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

private:
    char buffer_[2048];
    std::size_t size_ = 0;
};

// "torvasin-arena: " and, on a terminal, the progress line cleared first.
Line Start() {
    Line line;
    if (errIsTerminal) line << "\r\033[K";
    line << kProgram << ": ";
    return line;
}

// "run 2 of 5, tick 37 of 200", or "tick 37 of 200" outside a batch.
void TickOf(Line& line, const RunShape* run) {
    // A null shape leaves just the tick number, without totals.
    if (run != nullptr && run->runs > 1) {
        line << "run " << std::int64_t{place.run.load()} << " of " << run->runs << ", ";
    }
    line << "tick " << std::int64_t{place.tick.load()};
    if (run != nullptr) line << " of " << run->ticks;
}

#if !defined(_WIN32)
struct FatalSignal {
    int number;
    const char* name;
    const char* text;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGABRT, "SIGABRT", "Aborted"},
};

// Removes the files first, so that a blocked standard error cannot hold up the cleanup. The
// message names the organism if a turn was under way, else the tick if one had begun, else only
// the signal.
extern "C" void OnFatalSignal(int number) {
    const int saved = errno;
    RemoveTemporaries();
    const FatalSignal* fatal = &kFatalSignals[0];
    for (const FatalSignal& candidate : kFatalSignals) {
        if (candidate.number == number) fatal = &candidate;
    }
    Line line = Start();
    const RunShape* run = shape.load();
    const std::int32_t organism = place.organism.load();
    const std::int32_t kind = place.kind.load();
    // The kind indexes both text arrays, so it is checked against their length first. EnterTurn
    // stores the kind before the organism, so an organism of 0 or more comes with its own kind.
    if (organism >= 0 && run != nullptr && kind >= 0 && kind < run->kinds) {
        if (run->runs > 1) line << "run " << std::int64_t{place.run.load()} << ", ";
        // The index counts from 0 and the message from 1: index 54 is reported as organism 55.
        line << "tick " << std::int64_t{place.tick.load()} << ", organism "
             << std::int64_t{organism} + 1 << " (" << run->kindNames[kind] << ", plug-in '"
             << run->libraries[kind] << "'): turn failed: ";
    } else if (place.tick.load() > 0 && run != nullptr) {
        TickOf(line, run);
        line << ": ";
    }
    line << "signal " << fatal->name << " (" << fatal->text << "); the run ends here";
    line << " and the output files were left as they were";
    line.Write();
    // The handler was reset to the default action on entry: the signal,
    // blocked until this returns, then ends the process as it would have.
    errno = saved;
    raise(number);
}
#endif

}  // namespace

int RegisterTemporary(const char* path) {
    // Whichever of this and InstallFatalHandlers comes first adds the exit hook; the exchange
    // keeps it from being added twice.
    if (!hooked.exchange(true)) std::atexit(&RemoveAtExit);
    const std::size_t length = std::strlen(path);
    if (length >= kMaxPath) return -1;
    while (taking.exchange(true, std::memory_order_acquire)) {
    }
    int found = -1;
    for (std::size_t i = 0; i < kSlots && found < 0; ++i) {
        if (slots[i].used.load()) continue;
        std::memcpy(slots[i].path, path, length + 1);
        // Set only after the whole path is copied, since a handler may read the slot as soon as it
        // is marked used.
        slots[i].used.store(true);
        found = static_cast<int>(i);
    }
    taking.store(false, std::memory_order_release);
    return found;
}

// Accepts the -1 of a failed registration and does nothing. The file itself is not touched; only
// its slot becomes free.
void UnregisterTemporary(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
        slots[static_cast<std::size_t>(slot)].used.store(false);
    }
}

void RemoveTemporaries() {
    for (Slot& slot : slots) {
        // The exchange hands each path to one caller, so the exit hook finds nothing left to
        // delete after an earlier cleanup.
        if (slot.used.exchange(false)) RemoveFile(slot.path);
    }
}

void SetRun(const RunShape& run) {
    shapeCopy = run;
    // Published after the copy is filled, so that a handler coming after ClearRun sees either null
    // or a complete shape. The copy holds pointers only, not the texts.
    shape.store(&shapeCopy);
}

// Withdraws the shape before the caller frees its texts. Tick 0 and organism -1 make later
// messages leave out the place.
void ClearRun() {
    shape.store(nullptr);
    place.tick.store(0);
    place.organism.store(-1);
}

void InstallFatalHandlers() {
    if (!hooked.exchange(true)) std::atexit(&RemoveAtExit);
#if defined(_WIN32)
    errIsTerminal = _isatty(2) != 0;
#else
    errIsTerminal = isatty(2) != 0;
    // A stack of its own, so that a plug-in that overflows its stack is
    // still reported.
    static char alternate[1 << 16];
    stack_t stack = {};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof(alternate);
    sigaltstack(&stack, nullptr);
    struct sigaction action = {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND lets the raise at the end of the handler reach the default action; without it
    // the signal would enter the handler again.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const FatalSignal& fatal : kFatalSignals) sigaction(fatal.number, &action, nullptr);
#endif
}

void EndAtSecondInterrupt() {
    RemoveTemporaries();
    Line line = Start();
    line << "interrupted again";
    const RunShape* run = shape.load();
    if (place.tick.load() > 0) {
        line << " in ";
        TickOf(line, run);
    }
    line << "; stopped at once, and the output files were left as they were";
    line.Write();
#if defined(_WIN32)
    // Ends the process without waiting for the thread that hangs in a turn.
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
    ExitProcess(kExitInterrupted);
#else
    // Unlike exit, _exit runs no exit hooks or static destructors, which a hung turn could block
    // or which could touch state in use; the files are already removed by now.
    _exit(kExitInterrupted);
#endif
}

}  // namespace torvasin::arena::emergency
