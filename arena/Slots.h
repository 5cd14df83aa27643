// The names of the interface's slots and how many argument words each
// takes, for the trace and for failure reports.
#ifndef TORVASIN_ARENA_SLOTS_H
#define TORVASIN_ARENA_SLOTS_H

namespace torvasin::arena {

// "GetCellLevel" for slot 32, "Reserved8" for a placeholder.
const char* SlotName(int slot);
// The argument words the trace shows: 2 for GetCellLevel, 0 for GetX.
int SlotArguments(int slot);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SLOTS_H
