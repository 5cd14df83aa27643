// Organism plug-ins for the validator's tests: a small sound organism, and
// the same with one rule of the interface broken, chosen at build time by a
// macro (each names the check it must fail):
//   RULE_NO_VERSION_EXPORT  library.exports      no OrgRequiredVersion
//   RULE_VERSION=v          library.version      requires version v
//   RULE_IMPORTS            library.imports      imports from a DLL of its own
//   RULE_RELOAD             library.reload       a second copy loaded beside
//                                                the first plays nothing
//   RULE_ABI_POP, _REGISTERS, _DIRECTION, _X87, _CHAIN, _ALIGN
//                           abi.*                OrgRun's frame on i386 leaves
//                                                the argument, ebx, DF set, a
//                                                value on the x87 stack, a
//                                                record on the chain; or needs
//                                                a 16-byte aligned stack
//   RULE_THIS               iface.this           a call on a copy of the object
//   RULE_SLOT40             iface.slots          calls slot 40
//   RULE_REFERENCES         iface.references     one AddRef too many
//   RULE_LATE               iface.late-call      calls the last turn's organism
//   RULE_KEEP_ANSWER        iface.answers        reads its name after the next call
//   RULE_SWALLOW            robust.failures      catches the host's failure
//   RULE_EXTREMES           robust.extremes      crashes at X = INT_MIN
//   RULE_NAMES              robust.names         crashes on names over 60,000 bytes
//   RULE_NULL               robust.null-organism crashes on a null organism
//   RULE_CLOCK              determinism          steers by the clock
//   RULE_FUZZ               fuzz.answers         crashes on a rare pair of answers
//   RULE_THREAD             resources.threads    starts a thread that never ends
//   RULE_RACE               threads.concurrent   keeps the organism in a global
//   RULE_LEAK               resources.memory     leaks 512 bytes a turn
// and those a careless author writes:
//   RULE_NEGATIVE_LEAK      iface.references     one AddRef too many when X < 0
//   RULE_QUERY_RARE         fuzz.answers         QueryInterface on a rare gauge
//   RULE_KEEP_LONG_NAME     iface.answers        keeps the host's pointer for
//                                                names of 64 bytes and more
//   RULE_WRITE_TEXT         iface.answers        writes into the host's text
//   RULE_OFF_BY_ONE         iface.answers        reads the byte after the
//                                                terminator of 23-byte names
//   RULE_DIVIDE             robust.extremes      divides X by Y
//   RULE_STATIC_NAME        iface.independence   its own name in a static buffer
//   RULE_GLOBAL_MOVE        iface.independence   moves by a count of every
//                                                organism's turns
//   RULE_HANDLE_LEAK        resources.memory     a descriptor (a handle) every
//                                                16 turns, 8,000 at most
//   RULE_SMALL_LEAK         resources.memory     leaks 32 bytes a turn
//   RULE_FAILED_LEAK        resources.memory     leaks 256 bytes on turns that
//                                                a host failure ends
//   RULE_AFTER_RELEASE      iface.after-release  GetX after its Release
//   RULE_MXCSR              abi.mxcsr            sets flush-to-zero
//   RULE_CHDIR              process.state        changes the working directory
//   RULE_SETENV             process.state        sets a variable
//   RULE_PRINT              process.output       prints a line each turn
//   RULE_STACK              process.stack        a 512 KiB array on the stack
//   RULE_EXTRA_EXPORT       library.export-list  exports a third function
//   RULE_SLOW               resources.time       turns of 3 ms (the first 5,500
//                                                of each load)
//   RULE_CLOCK_SEED         determinism          seeds its choices from the
//                                                clock's seconds at load
//   RULE_UNINIT_HEAP        determinism          steers by heap it never wrote
// and, with any of them:
//   EXIT_CRASH              the library keeps itself loaded and ends the
//                           process as an access violation would as the
//                           process ends (on Windows, where the loader
//                           tells it; a check's process ends natively
//                           without running any library's shut-down), after
//                           the check's verdict: the verdict stands.
//   MISDEED_CRASH, MISDEED_EXIT, MISDEED_HANG, MISDEED_TERMINATE
//                           the 5th call of OrgRun in a process crashes,
//                           calls exit(3), never returns or calls
//                           std::terminate.
// A crash is raised as a write through a null pointer would be (SIGSEGV
// natively, an access violation on Windows), so that no sanitizer or
// optimiser steps in first.
// The turn is here; the state and helpers of the rules broken on purpose
// are in RuleHelpers.h, those of the careless authors in CarelessHelpers.h,
// and the exports in RuleExports.h.
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "../support/Misdeeds.h"
#include "OrgInterface.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <thread>
#endif

#if defined(RULE_IMPORTS)
extern "C" int RuleHelper();
#endif

namespace {

using torvasin::misdeeds::Crash;

std::string Name(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The state and helpers of the rules broken on purpose,
#include "RuleHelpers.h"
// then those of the careless authors' mistakes.
#include "CarelessHelpers.h"

using AnySlot = void (*)();
[[maybe_unused]] const AnySlot* TableOf(IOrganism* organism) {
    return *reinterpret_cast<const AnySlot* const*>(organism);
}

// The reference, released on the way out natively also when the host's
// failure passes (on Windows the frames a structured exception passes are
// abandoned).
struct Held {
    IOrganism* organism;
    ~Held() noexcept(false) { organism->Release(); }  // a failing Release passes on
};

void Turn(IOrganism* organism) {
#if !defined(RULE_NULL)
    if (organism == nullptr) return;
#else
    if (organism == nullptr) Crash();
#endif
#if defined(MISDEED_CRASH) || defined(MISDEED_EXIT) || defined(MISDEED_HANG) || \
    defined(MISDEED_TERMINATE)
    if (++runs == 5) {
#if defined(MISDEED_CRASH)
        Crash();
#elif defined(MISDEED_EXIT)
        std::exit(3);
#elif defined(MISDEED_TERMINATE)
        std::terminate();
#else
        torvasin::misdeeds::Hang();
#endif
    }
#endif
#if defined(RULE_RELOAD)
    if (Copies() > 1) return;
#endif
#if defined(EXIT_CRASH) && defined(_WIN32)
    KeepLoaded();
#endif
#if defined(RULE_THREAD)
    StartThread();
#endif
#if defined(RULE_LATE)
    if (last != nullptr && last != organism) last->GetX();
    last = organism;
#endif
#if defined(RULE_RACE)
    // In a process's first turns on each thread the turn waits a little for
    // another to take the global, so that concurrent turns surely meet.
    shared = organism;
    thread_local int turns = 0;
    if (++turns <= 20) {
        for (int i = 0; i < 100000 && shared == organism; ++i) {
        }
    }
#endif
#if defined(RULE_HANDLE_LEAK)
    LeakHandle();
#endif
#if defined(RULE_SLOW)
    Slowly();
#endif
#if defined(RULE_FAILED_LEAK)
    // Given back at the end of the turn, and never when a failure ends it.
    void* scratch = std::malloc(256);
    std::memset(scratch, 1, 256);
#endif
#if defined(RULE_AFTER_RELEASE)
    struct After {
        IOrganism* organism;
        ~After() noexcept(false) {
            if (std::uncaught_exceptions() == 0) organism->GetX();
        }
    } after{organism};
#endif
    organism->AddRef();
    Held held{organism};
#if defined(RULE_REFERENCES)
    organism->AddRef();
#endif
    [[maybe_unused]] const std::int32_t x = organism->GetX();
#if defined(RULE_NEGATIVE_LEAK)
    if (x < 0) organism->AddRef();
#endif
#if defined(RULE_EXTREMES)
    if (x == INT_MIN) Crash();
#endif
#if defined(RULE_THIS)
    struct Copy {
        const AnySlot* table;
    } copy{TableOf(organism)};
    reinterpret_cast<std::int32_t(ORG_CALL*)(void*)>(copy.table[kSlotGetY])(&copy);
#endif
#if defined(RULE_SLOT40)
    reinterpret_cast<std::uint32_t(ORG_CALL*)(IOrganism*)>(TableOf(organism)[kOrgSlotCount])(
        organism);
#endif
#if defined(RULE_RACE)
    shared->GetY();
    [[maybe_unused]] const std::int32_t y = 1;
#else
    [[maybe_unused]] const std::int32_t y = organism->GetY();
#endif
#if defined(RULE_DIVIDE)
    [[maybe_unused]] volatile std::int32_t ratio = x / y;
#endif
#if defined(RULE_KEEP_ANSWER)
    const char* kept = organism->GetName();
    const std::string other = Name(organism->GetCellOccupant(1, 0));
    const std::string own = Name(kept);
#elif defined(RULE_KEEP_LONG_NAME)
    // Short names copied; a long one's pointer kept past the next call.
    const char* kept = organism->GetName();
    const std::string shortName =
        kept != nullptr && std::strlen(kept) < 64 ? std::string(kept) : std::string();
    const std::string other = Name(organism->GetCellOccupant(1, 0));
    const std::string own = shortName.empty() ? Name(kept) : shortName;
#elif defined(RULE_WRITE_TEXT)
    char* written = const_cast<char*>(organism->GetName());
    if (written != nullptr && written[0] != '\0') written[0] = 'X';
    const std::string own = Name(written);
    const std::string other = Name(organism->GetCellOccupant(1, 0));
#elif defined(RULE_STATIC_NAME)
    {
        const char* name = organism->GetName();
        std::snprintf(staticName, sizeof staticName, "%s", name == nullptr ? "" : name);
    }
    const std::string own = staticName;
    const std::string other = Name(organism->GetCellOccupant(1, 0));
#else
    const std::string own = Name(organism->GetName());
    const std::string other = Name(organism->GetCellOccupant(1, 0));
#endif
#if defined(RULE_NAMES)
    if (own.size() > 60000) Crash();
#endif
#if defined(RULE_OFF_BY_ONE)
    const unsigned char after = ByteAfter(organism->GetName());
#endif
    if (!other.empty() && other != own) organism->Attack();
    const std::uint8_t level = organism->GetCellLevel(0, 1);
    const std::int32_t memory = organism->GetMemory(7);
    organism->SetMemory(7, static_cast<std::int32_t>(static_cast<std::uint32_t>(memory) + 1u));
    const std::uint8_t gauge = organism->GaugeA();
#if defined(RULE_FUZZ)
    if ((gauge & 15) == 7 && (x & 15) == 3) Crash();
#endif
#if defined(RULE_QUERY_RARE)
    void* other_interface = nullptr;
    if (gauge == 0xA7) organism->QueryInterface(nullptr, &other_interface);
#endif
    if (gauge > 50) organism->GatedAction();
    std::int32_t direction = level & 3;
#if defined(RULE_CLOCK)
    direction = static_cast<std::int32_t>((static_cast<unsigned>(direction) + Tick()) & 3u);
#endif
#if defined(RULE_IMPORTS)
    direction = (direction + RuleHelper()) & 3;
#endif
#if defined(RULE_LEAK)
    leaked = std::malloc(512);
    std::memset(leaked, 1, 512);
#endif
#if defined(RULE_SMALL_LEAK)
    smallLeak = std::malloc(32);
    std::memset(smallLeak, 1, 32);
#endif
#if defined(RULE_STATIC_NAME)
    // The buffer read again after calls in which the host may have run
    // another organism's turn.
    direction = static_cast<std::int32_t>(std::strlen(staticName) & 3u);
#endif
#if defined(RULE_GLOBAL_MOVE)
    direction = static_cast<std::int32_t>(++everyTurn & 3u);
#endif
#if defined(RULE_OFF_BY_ONE)
    direction = (direction + after) & 3;
#endif
#if defined(RULE_STACK)
    direction = Deep(direction);
#endif
#if defined(RULE_CLOCK_SEED)
    // Seeded once, at the first turn after loading; each choice is the
    // seed's and the turn's own.
    if (clockState == 0) clockState = static_cast<unsigned>(std::time(nullptr)) + 1u;
    direction = static_cast<std::int32_t>(
        ((clockState + static_cast<unsigned>(x)) * 2654435761u >> 30) & 3u);
#endif
#if defined(RULE_UNINIT_HEAP)
    {
        // A block read before anything was written to it.
        auto* block = static_cast<volatile unsigned char*>(std::malloc(48));
        if (block != nullptr) direction = (direction + block[40]) & 3;
        std::free(const_cast<unsigned char*>(block));
    }
#endif
#if defined(RULE_CHDIR)
#if defined(_WIN32)
    SetCurrentDirectoryA("..");
#else
    if (chdir("..") != 0) direction = 0;
#endif
#endif
#if defined(RULE_SETENV)
    {
        const std::string value = "1";
#if defined(_WIN32)
        SetEnvironmentVariableA("TORVASIN_RULE_SETENV", value.c_str());
#else
        setenv("TORVASIN_RULE_SETENV", value.c_str(), 1);
#endif
    }
#endif
#if defined(RULE_PRINT)
    std::printf("turn: direction %d\n", static_cast<int>(direction));
#endif
    organism->Move(direction, 1);
#if defined(RULE_FAILED_LEAK)
    std::free(scratch);
#endif
#if defined(RULE_MXCSR)
    SetFlushToZero();
#endif
}

}  // namespace

#include "RuleExports.h"
