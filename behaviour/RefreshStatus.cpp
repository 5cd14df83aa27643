/*
 * Reports fresh GaugeB readings around the own cell's level; a reading of 200 reaches PutB as 66,
 * since the division drops the remainder.
 */
#include "Behaviour.h"

namespace torvasin {

void RefreshStatus(IOrganism& organism) {
    const std::uint8_t first = organism.GaugeB();
    organism.PutC(first);
    const std::uint8_t ownLevel = organism.GetCellLevel(0, 0);
    organism.PutA(ownLevel);
    const std::uint8_t second = organism.GaugeB();
    organism.PutB(second / 3);
    const std::uint8_t third = organism.GaugeB();
    organism.PutC(third);
    organism.SetMemory(kCellBestLevel, 0);
}

}  // namespace torvasin
