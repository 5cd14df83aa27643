#include "Probe.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "Board.h"
#include "Slots.h"
#include "Table.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__i386__)
// TorvasinAbiCall(run, organism, frame), cdecl: calls run(organism) with the
// frame's register values loaded and the stack at the frame's alignment,
// and fills the frame with what the call left. Whatever the call did, the
// thunk returns on its own stack with its caller's registers, a clear
// direction flag, a fresh x87 unit with its caller's control word and the
// exception chain as it was. The frame's address is kept in the thread's
// ArbitraryUserPointer (fs:[0x14]) across the call, where no register the
// plug-in may spoil holds it.
asm(R"(
    .text
    .globl _TorvasinAbiCall
_TorvasinAbiCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 28(%esp), %eax
    movl %esp, 76(%eax)
    movl %fs:0x14, %ecx
    movl %ecx, 80(%eax)
    movl %eax, %fs:0x14
    movl 20(%esp), %ecx
    movl 24(%esp), %edx
    andl $-16, %esp
    subl $64, %esp
    addl 72(%eax), %esp
    pushl %edx
    movl %esp, 32(%eax)
    fnstcw 44(%eax)
    fnstsw 52(%eax)
    movl %fs:0, %ebx
    movl %ebx, 64(%eax)
    movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    call *%ecx
    movl %fs:0x14, %eax
    movl %ebx, 16(%eax)
    movl %esi, 20(%eax)
    movl %edi, 24(%eax)
    movl %ebp, 28(%eax)
    movl %esp, 36(%eax)
    movl 76(%eax), %esp
    pushfl
    popl 40(%eax)
    fnstcw 48(%eax)
    fnstsw 56(%eax)
    fnstenv 84(%eax)
    fninit
    fldcw 44(%eax)
    cld
    movl %fs:0, %ecx
    movl %ecx, 68(%eax)
    movl 64(%eax), %ecx
    movl %ecx, %fs:0
    movl 80(%eax), %ecx
    movl %ecx, %fs:0x14
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
extern "C" void TorvasinAbiCall(OrgRunFn run, IOrganism* organism,
                                torvasin::validate::AbiFrame* frame);
#endif

namespace torvasin::validate {
namespace {

using Word = std::uint32_t;
using Result = std::uintptr_t;

constexpr int kTableSlots = 64;

std::mutex violationsLock;
std::vector<Violation> violations;
Board* board = nullptr;

thread_local Probe* current = nullptr;

std::mutex probesLock;
std::deque<std::unique_ptr<Probe>> probes;  // never freed: see Probe::Make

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
constexpr std::size_t kGuarded = 64;
std::array<Guarded, kGuarded> guardedRing;
std::atomic<std::size_t> guardedNext{0};

// Text put together without the heap, for the fault handler.
void Append(char* out, std::size_t size, std::size_t& used, const char* text) {
    while (*text != '\0' && used + 1 < size) out[used++] = *text++;
    out[used] = '\0';
}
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

// The SSE unit's control and status register, whose rounding and
// flush-to-zero bits a host's floating point depends on; the exception
// flags (the low six bits) are the plug-in's to leave set.
std::uint32_t ReadMxcsr() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t value = 0;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value & ~0x3Fu;
#else
    return 0;
#endif
}
void WriteMxcsr(std::uint32_t value) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("ldmxcsr %0" : : "m"(value));
#else
    (void)value;
#endif
}

bool DirectionSet() {
#if defined(__i386__)
    Word flags = 0;
    asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
    if ((flags & 0x400u) != 0) {
        asm volatile("cld");
        return true;
    }
#endif
    return false;
}

std::string Hex(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The probe a call was made on, or null with the rule it broke recorded.
Probe* Find(void* self, int slot, const std::int32_t (&args)[3]) {
    if (current != nullptr && self == current->Interface()) return current;
    const host::Call call{slot, args[0], args[1], args[2]};
    std::lock_guard lock(probesLock);
    for (const auto& probe : probes) {
        if (self != probe->Interface()) continue;
        if (!probe->InTurn()) {
            Violate(Rule::kLateCall, host::Describe(call) +
                                         " was called on an organism after its "
                                         "turn had returned");
        } else if (probe->TurnThread() != std::this_thread::get_id()) {
            Violate(Rule::kThread, host::Describe(call) +
                                       " was called on an organism whose turn runs on another "
                                       "thread");
        } else {
            // An outer turn's organism, called from a turn nested in it: a
            // pointer kept from another turn.
            Violate(Rule::kLateCall, host::Describe(call) +
                                         " was called on an organism whose turn was not the one "
                                         "running (an outer turn's, from a turn nested in it)");
        }
        return nullptr;
    }
    Violate(Rule::kThis, host::Describe(call) + " was called with this = " + Hex(self) +
                             ", not the organism passed (" +
                             (current != nullptr ? Hex(current->Interface()) : "none") + ")");
    return nullptr;
}

Result Dispatch(void* self, int slot, const std::int32_t (&args)[3], bool direction) {
    Probe* probe = Find(self, slot, args);
    if (probe == nullptr) return slot == kSlotQueryInterface ? host::kNoInterface : 0;
    return probe->Serve(slot, args, direction);
}

std::int32_t Int(Word word) { return static_cast<std::int32_t>(word); }

template <int Slot>
Result ORG_CALL Slot0(void* self) {
    const bool direction = DirectionSet();
    const std::int32_t args[3] = {};
    return Dispatch(self, Slot, args, direction);
}
template <int Slot>
Result ORG_CALL Slot1(void* self, Word a) {
    const bool direction = DirectionSet();
    const std::int32_t args[3] = {Int(a), 0, 0};
    return Dispatch(self, Slot, args, direction);
}
template <int Slot>
Result ORG_CALL Slot2(void* self, Word a, Word b) {
    const bool direction = DirectionSet();
    const std::int32_t args[3] = {Int(a), Int(b), 0};
    return Dispatch(self, Slot, args, direction);
}
template <int Slot>
Result ORG_CALL Slot3(void* self, Word a, Word b, Word c) {
    const bool direction = DirectionSet();
    const std::int32_t args[3] = {Int(a), Int(b), Int(c)};
    return Dispatch(self, Slot, args, direction);
}

using AnySlot = void (*)();

template <int Slot>
AnySlot EntryOf() {
    constexpr int arguments = Slot < kOrgSlotCount ? host::Slot(Slot).arguments : 0;
    if constexpr (arguments == 0) {
        return reinterpret_cast<AnySlot>(&Slot0<Slot>);
    } else if constexpr (arguments == 1) {
        return reinterpret_cast<AnySlot>(&Slot1<Slot>);
    } else if constexpr (arguments == 2) {
        return reinterpret_cast<AnySlot>(&Slot2<Slot>);
    } else {
        return reinterpret_cast<AnySlot>(&Slot3<Slot>);
    }
}

template <int... Slots>
std::array<AnySlot, sizeof...(Slots)> MakeTable(std::integer_sequence<int, Slots...>) {
    return {EntryOf<Slots>()...};
}

const std::array<AnySlot, kTableSlots> kTable =
    MakeTable(std::make_integer_sequence<int, kTableSlots>{});

#if defined(__i386__)
thread_local OrgRunFn threadRun = nullptr;
thread_local int thunkDepth = 0;
// A turn inside another's (a nested turn) has a frame of its own: the
// outer call's frame holds where its thunk returns to.
void ORG_CALL ThunkedRun(IOrganism* organism) {
    if (thunkDepth++ == 0) {
        TorvasinAbiCall(threadRun, organism, &ThreadAbiFrame());
    } else {
        AbiFrame inner = ThreadAbiFrame();
        TorvasinAbiCall(threadRun, organism, &inner);
    }
    --thunkDepth;
}
#endif

}  // namespace

#if defined(__i386__)
AbiFrame& ThreadAbiFrame() {
    thread_local AbiFrame frame = [] {
        AbiFrame f{};
        f.inEbx = 0xB0B0B0B1u;
        f.inEsi = 0x51515152u;
        f.inEdi = 0xD1D1D1D2u;
        f.inEbp = 0xEBEBEBECu;
        f.align = 4;  // the argument pushed at a 16-byte boundary, as GCC calls
        return f;
    }();
    return frame;
}
#endif

namespace {

struct RuleRow {
    Rule rule;
    const char* check;
    const char* fix;
};
const RuleRow kRuleRows[] = {
    {Rule::kThis, "iface.this", "call through the pointer OrgRun was given"},
    {Rule::kSlots, "iface.slots",
     "use the slot names of OrgInterface.h; never index the table yourself, and never call "
     "QueryInterface"},
    {Rule::kReferences, "iface.references",
     "one AddRef at entry, one Release on every way out, on every path through the turn"},
    {Rule::kLateCall, "iface.late-call",
     "keep no IOrganism pointer in a global or a static between turns"},
    {Rule::kThread, "threads.concurrent",
     "keep no organism in a global: each turn calls the organism it was given, on its own thread"},
    {Rule::kAfterFailure, "robust.failures",
     "let the host's failure pass: after it, only the turn's Release"},
    {Rule::kDirection, "abi.direction-flag", "end every std with a cld"},
    {Rule::kAfterRelease, "iface.after-release",
     "make the turn's Release its last call: nothing on the organism after it"},
    {Rule::kMxcsr, "abi.mxcsr",
     "restore MXCSR (ldmxcsr) before returning; set no flush-to-zero or denormals-are-zero "
     "that outlives the turn"},
};

const RuleRow& RowOf(Rule rule) {
    for (const RuleRow& row : kRuleRows) {
        if (row.rule == rule) return row;
    }
    return kRuleRows[0];
}

}  // namespace

const char* RuleCheck(Rule rule) { return RowOf(rule).check; }
const char* RuleFix(Rule rule) { return RowOf(rule).fix; }

std::vector<Violation> Violations() {
    std::lock_guard lock(violationsLock);
    return violations;
}

std::optional<Violation> FirstViolation(Rule rule) {
    std::lock_guard lock(violationsLock);
    for (const Violation& v : violations) {
        if (v.rule == rule) return v;
    }
    return std::nullopt;
}

void ClearViolations() {
    std::lock_guard lock(violationsLock);
    violations.clear();
}

void Violate(Rule rule, const std::string& message) {
    std::lock_guard lock(violationsLock);
    std::size_t same = 0;
    for (const Violation& v : violations) same += v.rule == rule ? 1 : 0;
    if (same >= 8) return;
    Violation v{rule, message, 0, 0};
    if (board != nullptr) {
        v.turn = Load(board->turn);
        v.seed = (std::uint64_t{Load(board->seedHigh)} << 32) | Load(board->seedLow);
    }
    violations.push_back(std::move(v));
}

void UseBoard(Board* b) { board = b; }
Board* CurrentBoard() { return board; }

void BoardTurn(std::uint32_t turn, std::uint64_t seed) {
    if (board == nullptr) return;
    Store(board->seedLow, static_cast<std::uint32_t>(seed));
    Store(board->seedHigh, static_cast<std::uint32_t>(seed >> 32));
    Store(board->turnStartMs, SteadyMs());
    Store(board->turn, turn);
}

void BoardPhase(const std::string& phase) {
    if (board == nullptr) return;
    std::snprintf(board->phase, sizeof board->phase, "%s", phase.c_str());
}

bool DescribeTextFault(const void* address, bool write, char* out, std::size_t size,
                       const char** fix) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const Guarded& g : guardedRing) {
        const auto first = reinterpret_cast<std::uintptr_t>(g.first.load());
        if (first == 0 || at < first || at - first >= g.bytes.load()) continue;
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

host::Outcome CallPlugin(OrgRunFn run, IOrganism* organism) {
#if defined(__i386__)
    std::uint32_t user = 0;
    asm volatile("movl %%fs:0x14, %0" : "=r"(user));
    threadRun = run;
    const int depth = thunkDepth;
    host::Outcome outcome = host::CallOrgRun(&ThunkedRun, organism);
    thunkDepth = depth;  // a failure passes over ThunkedRun's own count
    asm volatile("movl %0, %%fs:0x14" : : "r"(user) : "memory");
    return outcome;
#else
    return host::CallOrgRun(run, organism);
#endif
}

Probe& Probe::Make(Answers& answers) {
    std::lock_guard lock(probesLock);
    probes.push_back(std::unique_ptr<Probe>(new Probe(answers)));
    return *probes.back();
}

Probe::Probe(Answers& a) : answers(&a), object_{kTable.data(), this} {}

host::Outcome Probe::Turn(OrgRunFn run) {
    references = 0;
    calls = 0;
    raised = false;
    addRefs = 0;
    releases = 0;
    released = false;
    trace.clear();
    std::memset(slotCalls_, 0, sizeof slotCalls_);
    Probe* outer = current;
    current = this;
    turnThread_ = std::this_thread::get_id();
    inTurn_ = true;
    ++turnNumber_;
    const std::uint32_t mxcsr = ReadMxcsr();
    if (board != nullptr) {
        if (Load(board->turnsRunning) == 0) Store(board->turnCalls, 0);
        std::atomic_ref<std::uint32_t>(board->turnsRunning).fetch_add(1);
    }
    host::Outcome outcome = CallPlugin(run, Interface());
    if (board != nullptr) std::atomic_ref<std::uint32_t>(board->turnsRunning).fetch_sub(1);
    if (const std::uint32_t after = ReadMxcsr(); after != mxcsr) {
        WriteMxcsr(mxcsr);
        char text[160];
        std::snprintf(
            text, sizeof text, "MXCSR was 0x%04X before OrgRun and 0x%04X after it%s%s", mxcsr,
            after, (after & 0x8000u) != 0 && (mxcsr & 0x8000u) == 0 ? " (flush-to-zero set)" : "",
            (after & 0x40u) != 0 && (mxcsr & 0x40u) == 0 ? " (denormals-are-zero set)" : "");
        Violate(Rule::kMxcsr, text);
    }
    inTurn_ = false;
    current = outer;
    RetireText();
    if (!raised && references != 0) {
        Violate(Rule::kReferences, "the turn returned with " + std::to_string(addRefs) +
                                       " AddRef and " + std::to_string(releases) + " Release");
    }
    return outcome;
}

std::uintptr_t Probe::Serve(int slot, const std::int32_t (&args)[3], bool direction) {
    host::Call call{slot, args[0], args[1], args[2]};
    if (slot < kOrgSlotCount) {
        for (int i = 0; i < 3; ++i) {
            std::int32_t& word = i == 0 ? call.a : i == 1 ? call.b : call.c;
            if (i >= host::Slot(slot).arguments)
                word = 0;
            else if (host::IsByteArgument(slot, i))
                word &= 0xFF;
        }
    }
    if (board != nullptr) {
        const std::uint32_t at = Load(board->calls) % Board::kCalls;
        Store(board->last[at][0], static_cast<std::uint32_t>(call.slot));
        Store(board->last[at][1], static_cast<std::uint32_t>(call.a));
        Store(board->last[at][2], static_cast<std::uint32_t>(call.b));
        Store(board->last[at][3], static_cast<std::uint32_t>(call.c));
        std::atomic_ref<std::uint32_t>(board->calls).fetch_add(1);
        std::atomic_ref<std::uint32_t>(board->turnCalls).fetch_add(1);
    }
    ++calls;
    RetireText();
    if (direction) {
        Violate(Rule::kDirection, "the direction flag was set at the call of " +
                                      host::Describe(call) + " (call " + std::to_string(calls) +
                                      " of the turn)");
    }
    if (slot >= kOrgSlotCount || !host::IsUsed(slot)) {
        Violate(
            Rule::kSlots,
            slot >= kOrgSlotCount
                ? "slot " + std::to_string(slot) + " was called: the table has 40 slots, 0 to 39"
                : std::string(host::SlotName(slot)) + " (slot " + std::to_string(slot) +
                      ") was called: hosts leave it unserved");
        return slot == kSlotQueryInterface ? host::kNoInterface : 0;
    }
    if (record) trace.push_back(call);
    if (raised && slot != kSlotRelease) {
        Violate(Rule::kAfterFailure,
                host::Describe(call) + " was called after the host's failure had been raised");
    }
    if (released && !raised) {
        Violate(Rule::kAfterRelease, host::Describe(call) +
                                         " was called after the Release that gave the turn's "
                                         "reference back (call " +
                                         std::to_string(calls) + " of the turn)");
    }
    const std::uint32_t nth = slotCalls_[slot]++;
    // A Release gives the reference back even when it fails; a failed
    // AddRef takes none.
    if (slot == kSlotRelease) {
        --references;
        ++releases;
        released = addRefs != 0 && references == 0;
    }
    if (failure && !raised &&
        ((failure->everyCall && slot != kSlotRelease) ||
         (slot == failure->slot && nth == failure->nth))) {
        raised = true;
        host::Raise(host::Failure{kFailureCode, {calls, static_cast<std::uintptr_t>(slot)}});
    }
    if (slot == kSlotAddRef) {
        ++references;
        ++addRefs;
    }
    switch (host::Slot(slot).result) {
        case host::Result::kText:
            return reinterpret_cast<std::uintptr_t>(TextAnswer(slot, answers->Text(slot, args)));
        case host::Result::kNone:
            answers->Act(slot, args);
            return 0;
        default:
            return answers->Number(slot, args);
    }
}

const char* Probe::TextAnswer(int slot, const std::optional<std::string>& text) {
    if (!text) return nullptr;
    if (!guardTexts) {
        plainText_ = *text;
        return plainText_.c_str();
    }
    // The text ends at the end of its pages, and an unreadable page follows.
    static const std::size_t page = PageBytes();
    const std::size_t dataPages = (text->size() + 1 + page - 1) / page;
    guardedBytes_ = (dataPages + 1) * page;
    guarded_ = MapPages(guardedBytes_);
    if (guarded_ == nullptr) {
        plainText_ = *text;
        return plainText_.c_str();
    }
    char* start = guarded_ + dataPages * page - (text->size() + 1);
    std::memcpy(start, text->c_str(), text->size() + 1);
    Protect(guarded_, dataPages * page, true);
    Protect(guarded_ + dataPages * page, page);
    Guarded& g = guardedRing[guardedNext.fetch_add(1) % kGuarded];
    // The ring's oldest range goes for good.
    if (const char* old = g.first.exchange(nullptr); old != nullptr) {
        UnmapPages(const_cast<char*>(old), g.bytes.load());
    }
    g.slot.store(slot);
    g.call.store(calls);
    g.bytes.store(guardedBytes_);
    g.guard.store(guarded_ + dataPages * page);
    g.retired.store(false);
    g.first.store(guarded_);
    guardedEntry_ = &g;
    return start;
}

void Probe::RetireText() {
    if (guarded_ != nullptr) {
        Protect(guarded_, guardedBytes_);
        static_cast<Guarded*>(guardedEntry_)->retired.store(true);
        guarded_ = nullptr;
    }
    if (!plainText_.empty()) {
        std::memset(plainText_.data(), 0xA5, plainText_.size());
        oldTexts_[oldText_++ % std::size(oldTexts_)] = std::move(plainText_);
        plainText_.clear();
    }
}

}  // namespace torvasin::validate
