#include "program/Emergency.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "adapter/FailedTurn.h"
#include "adapter/TurnPlace.h"
#include "outputs/Temporaries.h"
#include "program/CommandLine.h"
#include "world/World.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

namespace torvasin::arena::emergency {
namespace {

// What the messages say of the run, set while a RunShown lives.
constexpr int kMostKinds = 8;
// Plain pointers and numbers, so that a handler reads them without allocating. The strings belong
// to the RunShown that set them.
struct Shape {
    const char* libraries[kMostKinds] = {};
    int kinds = 0;
    std::int64_t runs = 1;
    std::int64_t ticks = 0;
};
Shape shape;
// Raised after shape is filled and lowered before it changes, so a handler that sees true finds a
// whole shape.
std::atomic<bool> shown{false};
bool errIsTerminal = false;

// One line for standard error, built without allocation.
class Line {
public:
    Line& operator<<(const char* text) {
        while (*text != '\0' && size_ < sizeof(buffer_)) buffer_[size_++] = *text++;
        return *this;
    }
    // Digits come out lowest first and are copied backwards: 52 is stored as '2', '5' and written
    // as "52". The 24 places hold the 20 digits of the largest 64-bit value. A negative number is
    // written as 0.
    Line& operator<<(std::int64_t number) {
        char digits[24];
        std::size_t count = 0;
        auto value = static_cast<std::uint64_t>(number < 0 ? 0 : number);
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && size_ < sizeof(buffer_)) buffer_[size_++] = digits[--count];
        return *this;
    }
    // Writes the line, ended with a line break even when it was cut short.
    void Write() {
        // A full buffer gives up its last character to make room for the line break.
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
            // A write broken off by a signal before it wrote anything is tried again; a partial
            // one goes on from where it stopped. Other failures drop the rest, as there is nowhere
            // to report them.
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

// "torvasin-arena: ", after clearing the progress line on a terminal.
void Start(Line& line) {
    // The carriage return goes to the start of the row and the escape sequence erases to its end.
    if (errIsTerminal) line << "\r\033[K";
    line << kProgram << ": ";
}

std::int64_t Read(const std::atomic<std::int32_t>& value) { return value.load(); }

// Where the run was when a message breaks in: the turn under way, if any.
struct Where {
    bool run = false;  // a run is shown
    std::int64_t organism = -1;
    std::int64_t kind = -1;
    std::int64_t tick = 0;
    std::int64_t named = 0;  // the run's number where a batch names it, else 0
    bool InTurn() const { return run && organism >= 0 && kind >= 0 && kind < shape.kinds; }
};

// Reads the place of the turn under way, clearing the progress line on a
// terminal first.
Where Begin(Line& line) {
    if (errIsTerminal) line << "\r\033[K";
    Where where;
    where.run = shown.load();
    where.organism = Read(turnPlace.organism);
    where.kind = Read(turnPlace.kind);
    where.tick = Read(turnPlace.tick);
    where.named = where.run && shape.runs > 1 && where.tick > 0 ? Read(turnPlace.run) : 0;
    return where;
}

// The failed turn's own words, for a place that is InTurn().
void WriteTurn(Line& line, const Where& where) {
    WriteFailedTurn(line, {where.named, where.tick, where.organism, static_cast<int>(where.kind),
                           shape.libraries[where.kind]});
}

// "torvasin-arena: run N, tick T: ", the run and the tick where known.
void WriteRunTick(Line& line, const Where& where) {
    line << kProgram << ": ";
    if (where.named > 0) line << "run " << where.named << ", ";
    if (where.run && where.tick > 0) line << "tick " << where.tick << ": ";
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

extern "C" void OnFatalSignal(int number) {
    const int saved = errno;
    temporaries::RemoveAll();
    const FatalSignal* fatal = &kFatalSignals[0];
    for (const FatalSignal& candidate : kFatalSignals) {
        if (candidate.number == number) fatal = &candidate;
    }
    Line line;
    const Where where = Begin(line);
    if (where.InTurn()) {
        WriteTurn(line, where);
    } else {
        WriteRunTick(line, where);
    }
    line << "signal " << fatal->name << " (" << fatal->text
         << "); the run ends here and the output files were left as they were";
    line.Write();
    // The handler was reset to the default action on entry: the signal,
    // blocked until this returns, then ends the process as it would have.
    errno = saved;
    raise(number);
}
#endif

const char* loadingLibrary = nullptr;
const char* loadingKind = nullptr;

// What a worker removes when its batch is gone.
struct Leftovers {
    char folder[4096] = {};
    std::size_t length = 0;
    std::int64_t runs = 0;
    const char* names[16] = {};
    std::size_t count = 0;
    std::int64_t parent = 0;
};
Leftovers leftovers;

#if defined(__linux__)
// Without allocation: "FOLDER/R.NAME" for each run and name, removed, then
// the folder.
extern "C" void OnParentGone(int) {
    if (static_cast<std::int64_t>(getppid()) == leftovers.parent) return;  // a stray signal
    temporaries::RemoveAll();
    // The extra 64 bytes take the slash, up to 19 digits of the run, the dot and the name; a name
    // that does not fit is skipped.
    char path[sizeof leftovers.folder + 64];
    std::memcpy(path, leftovers.folder, leftovers.length);
    path[leftovers.length] = '/';
    for (std::int64_t run = 1; run <= leftovers.runs; ++run) {
        char digits[24];
        std::size_t count = 0;
        for (std::int64_t value = run; value > 0; value /= 10) {
            digits[count++] = static_cast<char>('0' + value % 10);
        }
        std::size_t at = leftovers.length + 1;
        while (count > 0) path[at++] = digits[--count];
        path[at++] = '.';
        // at stays just behind the dot, so each name overwrites the one before: run 12 with the
        // name "err" gives "FOLDER/12.err". The copy of size + 1 bytes brings the closing zero
        // along.
        for (std::size_t name = 0; name < leftovers.count; ++name) {
            const std::size_t size = std::strlen(leftovers.names[name]);
            if (at + size >= sizeof path) continue;
            std::memcpy(path + at, leftovers.names[name], size + 1);
            unlink(path);
        }
    }
    // rmdir takes only an empty folder, so it has to follow the unlinks, and it leaves the folder
    // in place while another file is in it.
    rmdir(leftovers.folder);
    _exit(kExitInterrupted);
}
#endif

}  // namespace

void EndWithParent(std::int64_t parent, const std::string& folder, std::int64_t runs,
                   const std::vector<const char*>& names) {
#if defined(__linux__)
    if (folder.size() >= sizeof leftovers.folder) return;
    std::memcpy(leftovers.folder, folder.c_str(), folder.size() + 1);
    leftovers.length = folder.size();
    leftovers.runs = runs;
    leftovers.count = 0;
    for (const char* name : names) {
        if (leftovers.count < std::size(leftovers.names)) leftovers.names[leftovers.count++] = name;
    }
    leftovers.parent = parent;
    struct sigaction action = {};
    action.sa_handler = &OnParentGone;
    sigemptyset(&action.sa_mask);
    // Installed before the signal is asked for: the default action of a real-time signal would end
    // the worker with its files left behind.
    sigaction(SIGRTMIN, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGRTMIN);
    // The batch may have ended before the signal was asked for.
    if (static_cast<std::int64_t>(getppid()) != parent) OnParentGone(SIGRTMIN);
#else
    static_cast<void>(parent);
    static_cast<void>(folder);
    static_cast<void>(runs);
    static_cast<void>(names);
#endif
}

void NowLoading(const char* library, const char* kind) {
    loadingLibrary = library;
    loadingKind = kind;
}

void OnSandboxEnd(const char* what, bool limit, host::sandbox::Phase phase) {
    Line line;
    const Where where = Begin(line);
    if (phase == host::sandbox::Phase::kTurns && where.InTurn()) {
        WriteTurn(line, where);
    } else if (loadingLibrary != nullptr) {
        line << kProgram << ": plug-in '" << loadingLibrary << "'";
        if (loadingKind != nullptr) line << " (for " << loadingKind << ")";
        line << " while it was loaded: ";
    } else {
        WriteRunTick(line, where);
        line << "a plug-in: ";
    }
    if (limit) {
        line << "the sandbox's " << what << " was reached";
    } else {
        line << "the sandbox refused " << what << "()";
    }
    line << "; the run ends here and the output files were left as they were";
    line.Write();
}

RunShown::RunShown(const std::vector<std::string>& libraryOfKind, std::int64_t runs,
                   std::int64_t ticks)
    : libraries_(libraryOfKind) {
    // Lowered first, so that a handler arriving while shape is being rewritten leaves it alone.
    shown.store(false);
    shape = Shape{};
    for (std::size_t kind = 0; kind < libraries_.size() && kind < kMostKinds; ++kind) {
        // Points into this object's own copy of the names, which lives until the destructor has
        // lowered the flag.
        shape.libraries[kind] = libraries_[kind].c_str();
        shape.kinds = static_cast<int>(kind) + 1;
    }
    shape.runs = runs;
    shape.ticks = ticks;
    shown.store(true);
}

// The flag goes down before libraries_ is destroyed, since shape still points into it. Tick 0 and
// organism -1 are what the handlers take for no turn under way.
RunShown::~RunShown() {
    shown.store(false);
    turnPlace.tick.store(0);
    turnPlace.organism.store(-1);
}

void InstallFatalHandlers() {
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
    // SA_ONSTACK moves the handler to the stack set above. SA_RESETHAND restores the default
    // action on entry, without which the raise at the handler's end would enter it again.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const FatalSignal& fatal : kFatalSignals) sigaction(fatal.number, &action, nullptr);
#endif
}

namespace {

// A turn: its run, tick and organism.
struct Turn {
    std::int64_t run = 0;
    std::int64_t tick = 0;
    std::int64_t organism = -1;
    bool operator==(const Turn&) const = default;
};
Turn TurnNow() { return {Read(turnPlace.run), Read(turnPlace.tick), Read(turnPlace.organism)}; }

// The turn under way when the first interrupt came, as TurnPlace holds it:
// set in one handler and read in another.
TurnPlace turnSeen;

// Says so when the turn seen is still under way.
void NoticeWhenStillInTheTurn() {
    const Turn now = TurnNow();
    const Turn seen = {Read(turnSeen.run), Read(turnSeen.tick), Read(turnSeen.organism)};
    if (!shown.load() || now.organism < 0 || !(now == seen)) return;
    Line line;
    Start(line);
    line << "interrupted in ";
    if (shape.runs > 1) line << "run " << now.run << " of " << shape.runs << ", ";
    line << "tick " << now.tick << " of " << shape.ticks
         << ", inside a turn that has not ended: the run stops when it ends; a second Ctrl-C "
            "stops it now";
    line.Write();
}

constexpr int kNoticeMilliseconds = 250;

}  // namespace

#if !defined(_WIN32)
extern "C" void OnNoticeTimer(int) {
    const int saved = errno;
    NoticeWhenStillInTheTurn();
    errno = saved;
}
#endif

void NoticeFirstInterrupt() {
    const Turn now = TurnNow();
    turnSeen.run.store(static_cast<std::int32_t>(now.run));
    turnSeen.tick.store(static_cast<std::int32_t>(now.tick));
    turnSeen.organism.store(static_cast<std::int32_t>(now.organism));
    if (!shown.load() || now.organism < 0) return;
#if defined(_WIN32)
    Sleep(kNoticeMilliseconds);
    NoticeWhenStillInTheTurn();
#else
    itimerval timer = {};
    timer.it_value.tv_usec = kNoticeMilliseconds * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
#endif
}

void EndAtSecondInterrupt() {
    temporaries::RemoveAll();
    Line line;
    Start(line);
    line << "interrupted again";
    // Before the first tick there is no place to tell, and the message goes straight to its
    // ending. In a batch it reads, for example, "interrupted again in run 2 of 5, tick 52 of
    // 1000".
    if (shown.load() && Read(turnPlace.tick) > 0) {
        line << " in ";
        if (shape.runs > 1) line << "run " << Read(turnPlace.run) << " of " << shape.runs << ", ";
        line << "tick " << Read(turnPlace.tick) << " of " << shape.ticks;
    }
    line << "; stopped at once, and the output files were left as they were";
    line.Write();
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
#endif
    // _exit runs no destructors and no exit handlers, which could wait for the turn that hangs.
    _exit(kExitInterrupted);
}

}  // namespace torvasin::arena::emergency
