/*
 * Puts recorded calls and answers into words, picks, counts and joins calls in traces, and builds
 * single Call values by slot. The text comes from the slot table: Describe takes a call's name and
 * argument count from it, and the result kind decides how an answer is read. A call with an
 * unknown slot can still be described, but reading or describing an answer looks its slot up
 * without that check, so it needs a slot the table has.
 */
#include "Calls.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "Slots.h"

namespace torvasin::host {
namespace {

// A name for a message: its first bytes, escaped, and its length.
std::string Shown(const std::string& name) {
    // The full length is printed after the text, so two long names with the same start can still
    // differ in the message.
    constexpr std::size_t kShownBytes = 24;
    std::ostringstream out;
    out << '"';
    for (std::size_t i = 0; i < name.size() && i < kShownBytes; ++i) {
        // Unsigned, so that a byte such as 0xE9 shifts to a valid index and prints as \xe9; a
        // negative char would not.
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            out << name[i];
        } else {
            static const char kHex[] = "0123456789abcdef";
            out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
        }
    }
    // A name of exactly 24 bytes is shown whole; the dots begin at 25.
    out << (name.size() > kShownBytes ? "...\"" : "\"") << " (" << name.size() << " bytes)";
    return out.str();
}

}  // namespace

std::int32_t Answer::Value(int slot) const {
    // Only the low byte of such a result counts: a word of 0xFFFFFF01 reads as 1. Other results
    // keep all their bits, so 0xFFFFFFFF reads as -1.
    if (Slot(slot).result == Result::kByte) return static_cast<std::int32_t>(word & 0xFFu);
    return static_cast<std::int32_t>(word);
}

std::string Describe(const Call& call) {
    std::ostringstream out;
    // Tested before the table is read, so a stray slot number still gives a readable line.
    if (!IsSlot(call.slot)) {
        out << "slot " << call.slot << "()";
        return out.str();
    }
    const SlotInfo& info = Slot(call.slot);
    out << info.name << '(';
    const std::int32_t args[] = {call.a, call.b, call.c};
    // The second bound keeps the index inside args whatever argument count the table gives.
    for (int i = 0; i < info.arguments && i < 3; ++i) out << (i == 0 ? "" : ", ") << args[i];
    out << ')';
    return out.str();
}

std::string Describe(const Trace& trace) {
    std::ostringstream out;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        out << "  [" << i << "] " << Describe(trace[i]) << '\n';
    }
    return out.str();
}

std::string Describe(int slot, const Answer& answer) {
    switch (Slot(slot).result) {
        case Result::kNone:
            return {};
        case Result::kText:
            // A null text and an empty name stay apart: the first prints null, the second a pair
            // of quotes and 0 bytes.
            return answer.text ? "-> " + Shown(*answer.text) : "-> null";
        default:
            return "-> " + std::to_string(answer.Value(slot));
    }
}

// The calls keep their order but lose their place in the turn: describing the result numbers them
// from 0 again.
Trace Only(const Trace& trace, int slot) {
    Trace calls;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(calls),
                 [slot](const Call& c) { return c.slot == slot; });
    return calls;
}

std::size_t Count(const Trace& trace, int slot) {
    return static_cast<std::size_t>(std::count_if(
        trace.begin(), trace.end(), [slot](const Call& c) { return c.slot == slot; }));
}

// The parts are appended in the order given, repeats included; an empty part adds nothing.
Trace Join(std::initializer_list<Trace> parts) {
    Trace trace;
    for (const Trace& part : parts) trace.insert(trace.end(), part.begin(), part.end());
    return trace;
}

namespace call {
// Arguments a slot does not take are left to Call's defaults. Describe does not print them, since
// it goes by the slot's argument count.
Call AddRef() { return {kSlotAddRef}; }
Call Release() { return {kSlotRelease}; }
Call GaugeA() { return {kSlotGaugeA}; }
Call GaugeB() { return {kSlotGaugeB}; }
Call GaugeC() { return {kSlotGaugeC}; }
Call GetX() { return {kSlotGetX}; }
Call GetY() { return {kSlotGetY}; }
Call GetName() { return {kSlotGetName}; }
Call GetMark() { return {kSlotGetMark}; }
Call GetMemory(std::int32_t index) { return {kSlotGetMemory, index}; }
Call PutA(std::int32_t level) { return {kSlotPutA, level}; }
Call PutB(std::int32_t value) { return {kSlotPutB, value}; }
Call PutC(std::int32_t gauge) { return {kSlotPutC, gauge}; }
Call Move(std::int32_t direction, std::int32_t steps) { return {kSlotMove, direction, steps}; }
Call GatedAction() { return {kSlotGatedAction}; }
Call Attack() { return {kSlotAttack}; }
Call GetCellLevel(std::int32_t dx, std::int32_t dy) { return {kSlotGetCellLevel, dx, dy}; }
Call GetCellOccupant(std::int32_t dx, std::int32_t dy) { return {kSlotGetCellOccupant, dx, dy}; }
Call SetMemory(std::int32_t index, std::int32_t value) { return {kSlotSetMemory, index, value}; }
Call PutTriple(std::int32_t gauge, std::int32_t second, std::int32_t third) {
    return {kSlotPutTriple, gauge, second, third};
}
Call PutMark(std::int32_t mark) { return {kSlotPutMark, mark}; }
}  // namespace call

}  // namespace torvasin::host
