// Host calls as a host sees them, and an exact checker for call sequences.
#ifndef TORVASIN_TESTS_TRACE_H
#define TORVASIN_TESTS_TRACE_H

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "OrgInterface.h"

namespace torvasin::test {

// One call on the interface: its slot and its argument words, as the host
// reads them (byte arguments already cut to their low 8 bits).
struct Call {
    int slot = -1;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;

    bool operator==(const Call&) const = default;
};

using Trace = std::vector<Call>;

std::string Describe(const Call& call);
inline void PrintTo(const Call& call, std::ostream* out) { *out << Describe(call); }
std::string Describe(const Trace& trace);

// Empty when the two agree; otherwise the first difference with its index,
// the expected call and the recorded one, then the whole recorded trace.
std::string CompareTraces(const Trace& expected, const Trace& recorded);

// Expected calls, named after the slots.
namespace call {
Call AddRef();
Call Release();
Call GaugeA();
Call GaugeB();
Call GaugeC();
Call GetX();
Call GetY();
Call GetName();
Call GetMark();
Call GetMemory(std::int32_t index);
Call PutA(std::int32_t level);
Call PutB(std::int32_t value);
Call PutC(std::int32_t gauge);
Call Move(std::int32_t direction, std::int32_t steps);
Call GatedAction();
Call Attack();
Call GetCellLevel(std::int32_t dx, std::int32_t dy);
Call GetCellOccupant(std::int32_t dx, std::int32_t dy);
Call SetMemory(std::int32_t index, std::int32_t value);
Call PutTriple(std::int32_t gauge, std::int32_t second, std::int32_t third);
Call PutMark(std::int32_t mark);
}  // namespace call

// Builds an expected trace from calls and whole fragments.
class TraceBuilder {
public:
    TraceBuilder& Add(const Call& call);
    TraceBuilder& Add(std::initializer_list<Call> calls);
    TraceBuilder& Add(const Trace& fragment);
    Trace Build() const { return trace_; }
    operator Trace() const { return trace_; }

private:
    Trace trace_;
};

// The calls of one slot, in order.
Trace Only(const Trace& trace, int slot);
// How many calls of a slot a trace holds.
std::size_t Count(const Trace& trace, int slot);

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_TRACE_H
