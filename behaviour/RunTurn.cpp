#include <cstddef>
#include <iterator>

#include "Behaviour.h"
#include "RandomSource.h"

namespace torvasin {
namespace {

constexpr std::int32_t kMark = 212;
constexpr std::int32_t kTripleConstant = 100;
constexpr std::uint8_t kGaugeBar = 50;
constexpr std::int32_t kWanderBelow = 5;
constexpr std::uint32_t kWanderRange = 256;

struct Offset {
    std::int32_t dx;
    std::int32_t dy;
};

// The level scan's directions, in the order they compete.
constexpr Offset kLevelDirections[] = {
    {+1, 0}, {+1, +1}, {0, +1}, {-1, +1}, {-1, 0}, {-1, -1}, {0, -1}, {+1, -1},
};

// X + dx as a 32-bit sum that wraps.
std::int32_t Shifted(std::int32_t base, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(delta));
}

void GatedActionTest(IOrganism& organism) {
    if (organism.GaugeC() > kGaugeBar && organism.GaugeA() > kGaugeBar) {
        organism.GatedAction();
    }
}

// Points TargetX and TargetY at the cell (dx, dy) from the current position.
void TargetCell(IOrganism& organism, Offset offset) {
    const std::int32_t x = organism.GetX();
    organism.SetMemory(kCellTargetX, Shifted(x, offset.dx));
    const std::int32_t y = organism.GetY();
    organism.SetMemory(kCellTargetY, Shifted(y, offset.dy));
}

// The attack on a foreign neighbour. Out of line, so that the scan over
// free cells and kin stays short.
[[gnu::noinline]] void AttackNeighbour(IOrganism& organism, Offset offset) {
    RefreshStatus(organism);
    GatedActionTest(organism);
    RefreshStatus(organism);
    TargetCell(organism, offset);
    SteerToTarget(organism);
    RefreshStatus(organism);
    organism.Attack();
}

void NeighbourScan(IOrganism& organism, TurnNames& names) {
    // Unrolled: each cell's query takes its offsets as constants.
#pragma GCC unroll 3
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
#pragma GCC unroll 3
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            names.occupant.Assign(organism.GetCellOccupant(dx, dy));
            if (names.occupant.Empty()) continue;
            names.own.Assign(organism.GetName());
            if (names.own == names.occupant) continue;
            AttackNeighbour(organism, {dx, dy});
        }
    }
}

// A direction taken: BestLevel gets the level asked for once more.
[[gnu::noinline]] void TakeDirection(IOrganism& organism, Offset offset) {
    const std::uint8_t level = organism.GetCellLevel(offset.dx, offset.dy);
    organism.SetMemory(kCellBestLevel, level);
    TargetCell(organism, offset);
}

void LevelScan(IOrganism& organism) {
    // Direction 1 competes with the own cell, the others with BestLevel.
    const Offset first = kLevelDirections[0];
    const std::uint8_t firstLevel = organism.GetCellLevel(first.dx, first.dy);
    const std::uint8_t ownLevel = organism.GetCellLevel(0, 0);
    if (firstLevel > ownLevel) TakeDirection(organism, first);

#pragma GCC unroll 8
    // Unrolled: each direction's query takes its offsets as constants.
    for (std::size_t i = 1; i < std::size(kLevelDirections); ++i) {
        const Offset offset = kLevelDirections[i];
        const std::int32_t level = organism.GetCellLevel(offset.dx, offset.dy);
        const std::int32_t best = organism.GetMemory(kCellBestLevel);
        if (level > best) TakeDirection(organism, offset);
    }
}

void RandomFallback(IOrganism& organism) {
    const std::int32_t best = organism.GetMemory(kCellBestLevel);
    if (best >= kWanderBelow) return;
    const auto targetX = static_cast<std::int32_t>(RandomSource::Draw(kWanderRange));
    organism.SetMemory(kCellTargetX, targetX);
    const auto targetY = static_cast<std::int32_t>(RandomSource::Draw(kWanderRange));
    organism.SetMemory(kCellTargetY, targetY);
}

}  // namespace

void RunTurn(IOrganism& organism, TurnNames& names) {
    if (organism.GetMark() == 0) organism.PutMark(kMark);
    organism.SetMemory(kCellTurn, 1);
    const std::uint8_t gauge = organism.GaugeC();
    organism.PutTriple(gauge, kTripleConstant, kTripleConstant);
    RefreshStatus(organism);

    NeighbourScan(organism, names);
    LevelScan(organism);
    RandomFallback(organism);
    GatedActionTest(organism);
    SteerToTarget(organism);
}

}  // namespace torvasin
