/*
 * Turns host calls into readable text and finds where two call sequences part. A test puts
 * together an expected trace from the call helpers and TraceBuilder, then hands it to
 * CompareTraces with the recorded one; the report is built from the Describe functions, which take
 * names and argument counts from one table of slots. The functions keep no state between calls,
 * and only TraceBuilder holds a trace of its own.
 */
#include "Trace.h"

#include <algorithm>
#include <sstream>

namespace torvasin::test {
namespace {

struct SlotInfo {
    const char* name;
    // At most 3, the number of argument words in a Call; Describe reads this many from its array.
    int arguments;
};

SlotInfo Info(int slot) {
    switch (slot) {
        case kSlotQueryInterface:
            return {"QueryInterface", 2};
        case kSlotAddRef:
            return {"AddRef", 0};
        case kSlotRelease:
            return {"Release", 0};
        case kSlotGaugeA:
            return {"GaugeA", 0};
        case kSlotGaugeB:
            return {"GaugeB", 0};
        case kSlotGaugeC:
            return {"GaugeC", 0};
        case kSlotGetX:
            return {"GetX", 0};
        case kSlotGetY:
            return {"GetY", 0};
        case kSlotGetName:
            return {"GetName", 0};
        case kSlotGetMark:
            return {"GetMark", 0};
        case kSlotGetMemory:
            return {"GetMemory", 1};
        case kSlotPutA:
            return {"PutA", 1};
        case kSlotPutB:
            return {"PutB", 1};
        case kSlotPutC:
            return {"PutC", 1};
        case kSlotMove:
            return {"Move", 2};
        case kSlotGatedAction:
            return {"GatedAction", 0};
        case kSlotAttack:
            return {"Attack", 0};
        case kSlotGetCellLevel:
            return {"GetCellLevel", 2};
        case kSlotGetCellOccupant:
            return {"GetCellOccupant", 2};
        case kSlotSetMemory:
            return {"SetMemory", 2};
        case kSlotPutTriple:
            return {"PutTriple", 3};
        case kSlotPutMark:
            return {"PutMark", 1};
        default:
            // The null name tells Describe to fall back to the bare number, so a default Call,
            // whose slot is -1, prints as "slot -1()".
            return {nullptr, 0};
    }
}

}  // namespace

std::string Describe(const Call& call) {
    const SlotInfo info = Info(call.slot);
    std::ostringstream out;
    if (info.name == nullptr) {
        out << "slot " << call.slot << "()";
        return out.str();
    }
    out << info.name << '(';
    const std::int32_t args[] = {call.a, call.b, call.c};
    // Prints only the words the slot takes: GetMemory with index 5 gives "GetMemory(5)", without
    // the two unused zeros.
    for (int i = 0; i < info.arguments; ++i) out << (i == 0 ? "" : ", ") << args[i];
    out << ')';
    return out.str();
}

// Each line carries the call's index, counted from 0 like the index in CompareTraces' first line,
// so the reported call can be found in the listing.
std::string Describe(const Trace& trace) {
    std::ostringstream out;
    for (std::size_t i = 0; i < trace.size(); ++i)
        out << "  [" << i << "] " << Describe(trace[i]) << '\n';
    return out.str();
}

std::string CompareTraces(const Trace& expected, const Trace& recorded) {
    const std::size_t common = std::min(expected.size(), recorded.size());
    std::size_t index = 0;
    while (index < common && expected[index] == recorded[index]) ++index;
    // Stopping at the end of the shorter trace is not yet agreement, as one may be a prefix of the
    // other. With 3 calls expected and 2 recorded, all equal so far, index is 2 and the report
    // reads "got no further call".
    if (index == common && expected.size() == recorded.size()) return {};

    std::ostringstream out;
    out << "call " << index << ": expected "
        << (index < expected.size() ? Describe(expected[index]) : "no further call") << ", got "
        << (index < recorded.size() ? Describe(recorded[index]) : "no further call") << " ("
        << expected.size() << " calls expected, " << recorded.size() << " recorded)\n"
        << "recorded:\n"
        << Describe(recorded);
    return out.str();
}

namespace call {
// Words a slot does not take keep their default 0. Equality covers all three words, so a recorded
// call matches only if its unused words are 0 as well.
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
// The level is kept as given, while the host records byte arguments cut to 8 bits: to match a
// plug-in that passes 300, expect 44. The same holds for PutC and for the first argument of
// PutTriple.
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

TraceBuilder& TraceBuilder::Add(const Call& call) {
    trace_.push_back(call);
    return *this;
}

TraceBuilder& TraceBuilder::Add(std::initializer_list<Call> calls) {
    trace_.insert(trace_.end(), calls);
    return *this;
}

// Copies the fragment's calls, so one fragment can be added several times, or changed later
// without touching the trace built so far.
TraceBuilder& TraceBuilder::Add(const Trace& fragment) {
    trace_.insert(trace_.end(), fragment.begin(), fragment.end());
    return *this;
}

// The order is kept but the calls are renumbered from 0, so an index into the result is not an
// index into the full trace or the host's answers.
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

}  // namespace torvasin::test
