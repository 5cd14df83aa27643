// Host calls as a host sees them: one Call per call on the interface, the
// Answer the host gave it, traces of calls and their descriptions.
#ifndef TORVASIN_HOST_CALLS_H
#define TORVASIN_HOST_CALLS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OrgInterface.h"

namespace torvasin::host {

// One call: its slot and its argument words, as the host reads them (byte
// arguments already cut to their low 8 bits, unused ones 0).
struct Call {
    int slot = -1;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;

    bool operator==(const Call&) const = default;
};

// What the host returned to one call: the result word as returned, and for
// the text slots the characters up to the first zero (nullopt for null).
struct Answer {
    std::uint32_t word = 0;
    std::optional<std::string> text;

    // The answer of a call that returned word, or text for the text slots.
    static Answer Of(std::uint32_t word, const char* text) {
        return text == nullptr ? Answer{word, std::nullopt} : Answer{word, std::string(text)};
    }

    // The result as the plug-in reads it: the low byte of a byte result,
    // the signed word otherwise.
    std::int32_t Value(int slot) const;
    // The text as the plug-in reads it: null is the empty name.
    std::string Name() const { return text.value_or(std::string()); }

    bool operator==(const Answer&) const = default;
};

using Trace = std::vector<Call>;

// "GetCellLevel(1, -1)", named and shaped by the slot table.
std::string Describe(const Call& call);
// One call per line, "  [i] ...".
std::string Describe(const Trace& trace);
// The answer as a trace shows it: "-> 7", "-> \"Gorm\" (4 bytes)", "-> null";
// empty for a slot without a result.
std::string Describe(int slot, const Answer& answer);
inline void PrintTo(const Call& call, std::ostream* out) { *out << Describe(call); }

// The calls of one slot, in order, and how many there are.
Trace Only(const Trace& trace, int slot);
std::size_t Count(const Trace& trace, int slot);

// Traces put together from calls and named fragments.
Trace Join(std::initializer_list<Trace> parts);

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

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_CALLS_H
