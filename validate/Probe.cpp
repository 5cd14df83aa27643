/*
 * Serves the plug-in's calls on a host object and records the rules they break. Turn makes its
 * probe the thread's current one and calls the plug-in; a call the plug-in makes comes back
 * through a table entry that reads the direction flag, packs the argument words and passes them to
 * Dispatch. Find then matches the object pointer to a probe, and Serve logs the call on the board,
 * applies the rules, and raises a planned failure or fetches the answer. The violations, the board
 * and the list of probes are shared by the process, while the current probe belongs to one thread.
 */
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
#include <unistd.h>
#endif

namespace torvasin::validate {
namespace {

using Word = std::uint32_t;
using Result = std::uintptr_t;

constexpr int kTableSlots = 64;

std::mutex violationsLock;
std::vector<Violation> violations;
Board* board = nullptr;

// The innermost turn running on this thread. Turn saves and restores it, so turns can nest, and a
// call from another thread does not find it there.
thread_local Probe* current = nullptr;

std::mutex probesLock;
std::deque<std::unique_ptr<Probe>> probes;  // never freed: see Probe::Make

// The SSE unit's control and status register, whose rounding and
// flush-to-zero bits a host's floating point depends on; the exception
// flags (the low six bits) are the plug-in's to leave set.
std::uint32_t ReadMxcsr() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t value = 0;
    asm volatile("stmxcsr %0" : "=m"(value));
    // 0x1FA0 gives 0x1F80: an exception flag raised by itself does not count as a change.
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

// Compiled code and the library's string routines expect the flag to be clear, so it is cleared as
// soon as it has been noted. That is why each table entry asks for it first; off i386 the answer
// is false.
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
    // Pointers are compared, not followed, so a wild this does no harm here. The running probe is
    // matched without the lock; the search after it only tells which rule was broken and ends in
    // null. Violate takes violationsLock while probesLock is held, so the two must not be taken in
    // the other order.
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
    // A refused call still needs a return value: QueryInterface gets its error code, the others
    // get 0, which is null for a text slot.
    if (probe == nullptr) return slot == kSlotQueryInterface ? host::kNoInterface : 0;
    return probe->Serve(slot, args, direction);
}

std::int32_t Int(Word word) { return static_cast<std::int32_t>(word); }

// A call through the table carries no slot number, so each slot gets a function of its own with
// the number as its template argument.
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

}  // namespace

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
    // Eight of each rule are kept, so one rule broken at every call does not flood the list; the
    // ninth is dropped.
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

void BoardBeat() {
    if (board != nullptr) std::atomic_ref<std::uint32_t>(board->beats).fetch_add(1);
}

Probe& Probe::Make(Answers& answers) {
    std::lock_guard lock(probesLock);
    // The constructor is private, which rules out make_unique. Each probe has its own allocation,
    // so its address, and with it the object pointer the plug-in holds, stays put as the list
    // grows.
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
        // Only a turn that starts while no other is running resets the count; the calls of a
        // nested turn add to it.
        if (Load(board->turnsRunning) == 0) Store(board->turnCalls, 0);
        std::atomic_ref<std::uint32_t>(board->turnsRunning).fetch_add(1);
    }
    host::Outcome outcome = CallPlugin(run, Interface());
    if (board != nullptr) std::atomic_ref<std::uint32_t>(board->turnsRunning).fetch_sub(1);
    // The register is put back at once, so the validator's own arithmetic and the next turn start
    // from the old rounding and flush bits. A change from 0x1F80 to 0x9FC0 is reported with both
    // flush-to-zero and denormals-are-zero.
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
    // A raised failure can cut a turn short before its Release, so the balance is judged only
    // without one. Two AddRefs and one Release leave 1 and are reported; so is one Release too
    // many, at -1.
    if (!raised && references != 0) {
        Violate(Rule::kReferences, "the turn returned with " + std::to_string(addRefs) +
                                       " AddRef and " + std::to_string(releases) + " Release");
    }
    return outcome;
}

std::uintptr_t Probe::Serve(int slot, const std::int32_t (&args)[3], bool direction) {
    // call is the tidied copy for the board, the trace and the messages: unused words become 0 and
    // a byte argument keeps its low eight bits, 0xCCCCCC41 becoming 0x41. The answers get args,
    // untouched.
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
    // The next call ends the text before it, served or not, so this comes ahead of the checks that
    // return early.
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
        // This returns before the trace and the slot's count, so an unserved call is not recorded
        // there and uses up no nth of the failure plan.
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
        // True when the count comes back to zero after an AddRef: AddRef, AddRef, Release, Release
        // sets it at the fourth call. A lone Release leaves -1 and does not set it.
        released = addRefs != 0 && references == 0;
    }
    // nth counts from 0, so 2 fails the slot's third call. raised is set before the raise, so
    // later calls of the turn are held to kAfterFailure and no second failure is raised; everyCall
    // therefore fails the first served call that is not a Release.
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
    // When no pages can be had, the text falls back to plain memory and the turn goes on; this
    // answer is then scribbled over at the next call instead of made unreadable.
    if (const char* placed = guarded_.Place(*text, slot, calls)) return placed;
    plainText_ = *text;
    return plainText_.c_str();
}

void Probe::RetireText() {
    guarded_.Retire();
    if (!plainText_.empty()) {
        // Only the characters are overwritten; the terminating zero stays. The four places are
        // reused in turn, so the fifth text retired replaces the first.
        std::memset(plainText_.data(), 0xA5, plainText_.size());
        oldTexts_[oldText_++ % std::size(oldTexts_)] = std::move(plainText_);
        plainText_.clear();
    }
}

}  // namespace torvasin::validate
