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
// and, with any of them:
//   EXIT_CRASH              the library keeps itself loaded and ends the
//                           process as an access violation would as the
//                           process ends (on Windows, where the loader
//                           tells it; a check's process ends natively
//                           without running any library's shut-down), after
//                           the check's verdict: the verdict stands.
//   MISDEED_CRASH, MISDEED_EXIT, MISDEED_HANG
//                           the 5th call of OrgRun in a process crashes,
//                           calls exit(3) or never returns.
// A crash is raised as a write through a null pointer would be (SIGSEGV
// natively, an access violation on Windows), so that no sanitizer or
// optimiser steps in first.
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/Misdeeds.h"
#include "OrgInterface.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <thread>
#endif

#if defined(RULE_SWALLOW)
#include "CallOrgRun.h"
#endif

#if defined(RULE_IMPORTS)
extern "C" int RuleHelper();
#endif

namespace {

using torvasin::misdeeds::Crash;

std::string Name(const char* text) { return text == nullptr ? std::string() : std::string(text); }

#if defined(RULE_RELOAD)
// The copies loaded in the process, kept where every copy sees it.
constexpr const char* kCopies = "RULE_RELOAD_COPIES";
int Copies() {
#if defined(_WIN32)
    char text[16] = {};
    return GetEnvironmentVariableA(kCopies, text, sizeof text) > 0 ? std::atoi(text) : 0;
#else
    const char* text = std::getenv(kCopies);
    return text == nullptr ? 0 : std::atoi(text);
#endif
}
void AddCopies(int change) {
    const std::string text = std::to_string(Copies() + change);
#if defined(_WIN32)
    SetEnvironmentVariableA(kCopies, text.c_str());
#else
    setenv(kCopies, text.c_str(), 1);
#endif
}
#if !defined(_WIN32)
__attribute__((constructor)) void Attach() { AddCopies(1); }
__attribute__((destructor)) void Detach() { AddCopies(-1); }
#endif
#endif

#if defined(RULE_CLOCK)
unsigned Tick() {
#if defined(_WIN32)
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<unsigned>(now.QuadPart);
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(now.tv_nsec / 1000);
#endif
}
#endif

#if defined(RULE_THREAD)
std::atomic<bool> started{false};
#if defined(_WIN32)
DWORD WINAPI Forever(void*) {
    for (;;) Sleep(INFINITE);
}
#endif
// The library stays loaded while its thread runs, as such libraries make
// sure of: unloading it would pull the code from under the thread.
void StartThread() {
    if (started.exchange(true)) return;
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&StartThread), &self);
    CreateThread(nullptr, 0, &Forever, nullptr, 0, nullptr);
#else
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&StartThread), &self);
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
    std::thread([] {
        for (;;) pause();
    }).detach();
#endif
}
#endif

#if defined(EXIT_CRASH) && defined(_WIN32)
void KeepLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&KeepLoaded), &self);
}
#endif

#if defined(RULE_LATE)
thread_local IOrganism* last = nullptr;  // per thread: concurrent turns do not see each other's
#endif
#if defined(RULE_RACE)
IOrganism* volatile shared = nullptr;
#endif
#if defined(RULE_LEAK)
void* volatile leaked = nullptr;
#endif
#if defined(MISDEED_CRASH) || defined(MISDEED_EXIT) || defined(MISDEED_HANG)
std::atomic<int> runs{0};
#endif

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
#if defined(MISDEED_CRASH) || defined(MISDEED_EXIT) || defined(MISDEED_HANG)
    if (++runs == 5) {
#if defined(MISDEED_CRASH)
        Crash();
#elif defined(MISDEED_EXIT)
        std::exit(3);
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
    organism->AddRef();
    Held held{organism};
#if defined(RULE_REFERENCES)
    organism->AddRef();
#endif
    [[maybe_unused]] const std::int32_t x = organism->GetX();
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
#else
    organism->GetY();
#endif
#if defined(RULE_KEEP_ANSWER)
    const char* kept = organism->GetName();
    const std::string other = Name(organism->GetCellOccupant(1, 0));
    const std::string own = Name(kept);
#else
    const std::string own = Name(organism->GetName());
    const std::string other = Name(organism->GetCellOccupant(1, 0));
#endif
#if defined(RULE_NAMES)
    if (own.size() > 60000) Crash();
#endif
    if (!other.empty() && other != own) organism->Attack();
    const std::uint8_t level = organism->GetCellLevel(0, 1);
    const std::int32_t memory = organism->GetMemory(7);
    organism->SetMemory(7, static_cast<std::int32_t>(static_cast<std::uint32_t>(memory) + 1u));
    const std::uint8_t gauge = organism->GaugeA();
#if defined(RULE_FUZZ)
    if ((gauge & 15) == 7 && (x & 15) == 3) Crash();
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
    organism->Move(direction, 1);
}

}  // namespace

extern "C" {

#if defined(__i386__) &&                                                                    \
    (defined(RULE_ABI_POP) || defined(RULE_ABI_REGISTERS) || defined(RULE_ABI_DIRECTION) || \
     defined(RULE_ABI_X87) || defined(RULE_ABI_CHAIN) || defined(RULE_ABI_ALIGN))
void ORG_CALL RuleTurn(IOrganism* organism) { Turn(organism); }

#if defined(RULE_ABI_POP)
#define RULE_EPILOGUE "ret\n"
#elif defined(RULE_ABI_REGISTERS)
#define RULE_EPILOGUE "movl $0x12345678, %ebx\n ret $4\n"
#elif defined(RULE_ABI_DIRECTION)
#define RULE_EPILOGUE "std\n ret $4\n"
#elif defined(RULE_ABI_X87)
#define RULE_EPILOGUE "fld1\n ret $4\n"
#elif defined(RULE_ABI_CHAIN)
// A registration record linked in a frame that then returns.
#define RULE_EPILOGUE                                                                     \
    "subl $8, %esp\n movl %fs:0, %eax\n movl %eax, (%esp)\n movl $_RuleTurn@4, 4(%esp)\n" \
    " movl %esp, %fs:0\n addl $8, %esp\n ret $4\n"
#else
#define RULE_EPILOGUE "ret $4\n"
#endif
#if defined(RULE_ABI_ALIGN)
// Reads its argument with an instruction that needs 16-byte alignment.
#define RULE_PROLOGUE "movaps 4(%esp), %xmm0\n"
#else
#define RULE_PROLOGUE ""
#endif
asm(".text\n .globl _OrgRun@4\n_OrgRun@4:\n" RULE_PROLOGUE
    " pushl 4(%esp)\n call _RuleTurn@4\n" RULE_EPILOGUE);
#elif defined(RULE_SWALLOW)
void ORG_CALL RuleTurn(IOrganism* organism) { Turn(organism); }
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    torvasin::host::CallOrgRun(&RuleTurn, organism);
}
#else
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) { Turn(organism); }
#endif

#if !defined(RULE_NO_VERSION_EXPORT)
#if defined(RULE_VERSION)
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return RULE_VERSION; }
#else
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return kOrgInterfaceVersion; }
#endif
#endif

#if defined(_WIN32) && (defined(RULE_RELOAD) || defined(EXIT_CRASH))
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID ending) {
#if defined(RULE_RELOAD)
    if (reason == DLL_PROCESS_ATTACH) AddCopies(1);
    if (reason == DLL_PROCESS_DETACH) AddCopies(-1);
#endif
#if defined(EXIT_CRASH)
    // Wine's loader catches a fault in a library's entry point: the process
    // ends the way a crash ends it instead, with the fault's code.
    if (reason == DLL_PROCESS_DETACH && ending != nullptr) {
        TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
    }
#else
    (void)ending;
#endif
    return TRUE;
}
#endif
}
