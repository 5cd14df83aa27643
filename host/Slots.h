// What a host knows about each slot of IOrganism: its name, how many
// argument words it takes and which of them are bytes, what kind of result
// it gives, and whether the plug-in calls it. Every trace printer, rule
// checker, replay writer and table in the project takes these from here.
#ifndef TORVASIN_HOST_SLOTS_H
#define TORVASIN_HOST_SLOTS_H

#include <array>
#include <cstdint>

#include "OrgInterface.h"

namespace torvasin::host {

enum class Result : std::uint8_t {
    kNone,  // nothing is returned
    kWord,  // a 32-bit word the plug-in ignores or only tests for zero
    kByte,  // the low 8 bits of the word, unsigned
    kInt,   // a signed 32-bit word
    kText,  // a host-owned zero-terminated string; null means empty
};

struct SlotInfo {
    const char* name;
    int arguments;           // argument words after the object pointer
    unsigned byteArguments;  // bit i: argument i has only its low 8 bits defined
    Result result;
    bool used;  // the plug-in calls it
};

inline constexpr std::array<SlotInfo, kOrgSlotCount> kSlots = {{
    {"QueryInterface", 2, 0, Result::kWord, false},
    {"AddRef", 0, 0, Result::kWord, true},
    {"Release", 0, 0, Result::kWord, true},
    {"GaugeA", 0, 0, Result::kByte, true},
    {"GaugeB", 0, 0, Result::kByte, true},
    {"GaugeC", 0, 0, Result::kByte, true},
    {"GetX", 0, 0, Result::kInt, true},
    {"GetY", 0, 0, Result::kInt, true},
    {"Reserved8", 0, 0, Result::kNone, false},
    {"Reserved9", 0, 0, Result::kNone, false},
    {"Reserved10", 0, 0, Result::kNone, false},
    {"GetName", 0, 0, Result::kText, true},
    {"GetMark", 0, 0, Result::kWord, true},
    {"Reserved13", 0, 0, Result::kNone, false},
    {"Reserved14", 0, 0, Result::kNone, false},
    {"GetMemory", 1, 0, Result::kInt, true},
    {"Reserved16", 0, 0, Result::kNone, false},
    {"Reserved17", 0, 0, Result::kNone, false},
    {"Reserved18", 0, 0, Result::kNone, false},
    {"Reserved19", 0, 0, Result::kNone, false},
    {"Reserved20", 0, 0, Result::kNone, false},
    {"Reserved21", 0, 0, Result::kNone, false},
    {"Reserved22", 0, 0, Result::kNone, false},
    {"PutA", 1, 0b1, Result::kNone, true},
    {"PutB", 1, 0, Result::kNone, true},
    {"PutC", 1, 0b1, Result::kNone, true},
    {"Move", 2, 0, Result::kNone, true},
    {"Reserved27", 0, 0, Result::kNone, false},
    {"Reserved28", 0, 0, Result::kNone, false},
    {"GatedAction", 0, 0, Result::kNone, true},
    {"Attack", 0, 0, Result::kNone, true},
    {"Reserved31", 0, 0, Result::kNone, false},
    {"GetCellLevel", 2, 0, Result::kByte, true},
    {"GetCellOccupant", 2, 0, Result::kText, true},
    {"SetMemory", 2, 0, Result::kNone, true},
    {"Reserved35", 0, 0, Result::kNone, false},
    {"PutTriple", 3, 0b001, Result::kNone, true},
    {"Reserved37", 0, 0, Result::kNone, false},
    {"Reserved38", 0, 0, Result::kNone, false},
    {"PutMark", 1, 0, Result::kNone, true},
}};

inline constexpr SlotInfo kUnknownSlot = {"unknown slot", 0, 0, Result::kNone, false};

inline constexpr bool IsSlot(int slot) { return slot >= 0 && slot < kOrgSlotCount; }

// The slot's description; an out-of-range slot reads as an unused one
// named "unknown slot".
inline constexpr const SlotInfo& Slot(int slot) {
    return IsSlot(slot) ? kSlots[static_cast<std::size_t>(slot)] : kUnknownSlot;
}

inline constexpr const char* SlotName(int slot) { return Slot(slot).name; }
inline constexpr bool IsUsed(int slot) { return Slot(slot).used; }
inline constexpr bool IsByteArgument(int slot, int argument) {
    return ((Slot(slot).byteArguments >> argument) & 1u) != 0;
}

// The named slots of the interface header sit where this table says.
static_assert(kSlots[kSlotGetMemory].arguments == 1 && kSlots[kSlotPutTriple].arguments == 3);
static_assert(kSlots[kSlotGetCellOccupant].result == Result::kText && kSlots[kSlotPutMark].used);

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_SLOTS_H
