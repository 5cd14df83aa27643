// The floor of the arena's turns: what a host call costs when nothing else
// is done, made from a library loaded the way the plug-in is. Each block is
// kArenaFloorBlock calls in a straight line, one call site each, with
// constant arguments and the answers left unread: no branch to predict, no
// data to wait for, as the plug-in's calls would be without its logic.
#include "ArenaFloor.h"

extern "C" TORVASIN_FLOOR_EXPORT void ArenaFloorCalls(IOrganism* organism, std::uint32_t blocks) {
    for (std::uint32_t i = 0; i < blocks; ++i) {
        organism->GaugeA();
        organism->GaugeB();
        organism->GaugeC();
        organism->GetX();
        organism->GetY();
        organism->GetName();
        organism->GetMark();
        organism->GetMemory(3);
        organism->SetMemory(3, 1);
        organism->GetCellLevel(-1, 0);
        organism->GetCellLevel(1, 1);
        organism->GetCellOccupant(0, -1);
        organism->GetCellOccupant(1, 0);
        organism->PutA(1);
        organism->PutC(2);
        organism->PutMark(3);
    }
}
