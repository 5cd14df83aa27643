/*
 * Looks up a slot's name and argument count in one table indexed by slot number.
 */
#include "Slots.h"

#include "OrgInterface.h"

namespace torvasin::arena {
namespace {

struct SlotInfo {
    const char* name;
    int arguments;
};

// The position is the slot number, two to a row, so the order must match the interface: row 13,
// counted from 0, starts with slot 26, Move. QueryInterface has 0 because its arguments are
// pointers, not the integer words a monitor receives.
constexpr SlotInfo kSlots[kOrgSlotCount] = {
    {"QueryInterface", 0}, {"AddRef", 0},
    {"Release", 0},        {"GaugeA", 0},
    {"GaugeB", 0},         {"GaugeC", 0},
    {"GetX", 0},           {"GetY", 0},
    {"Reserved8", 0},      {"Reserved9", 0},
    {"Reserved10", 0},     {"GetName", 0},
    {"GetMark", 0},        {"Reserved13", 0},
    {"Reserved14", 0},     {"GetMemory", 1},
    {"Reserved16", 0},     {"Reserved17", 0},
    {"Reserved18", 0},     {"Reserved19", 0},
    {"Reserved20", 0},     {"Reserved21", 0},
    {"Reserved22", 0},     {"PutA", 1},
    {"PutB", 1},           {"PutC", 1},
    {"Move", 2},           {"Reserved27", 0},
    {"Reserved28", 0},     {"GatedAction", 0},
    {"Attack", 0},         {"Reserved31", 0},
    {"GetCellLevel", 2},   {"GetCellOccupant", 2},
    {"SetMemory", 2},      {"Reserved35", 0},
    {"PutTriple", 3},      {"Reserved37", 0},
    {"Reserved38", 0},     {"PutMark", 1},
};

}  // namespace

// A number outside the table gets a fixed text instead of reading past the end.
const char* SlotName(int slot) {
    return slot >= 0 && slot < kOrgSlotCount ? kSlots[slot].name : "unknown slot";
}

int SlotArguments(int slot) {
    return slot >= 0 && slot < kOrgSlotCount ? kSlots[slot].arguments : 0;
}

}  // namespace torvasin::arena
