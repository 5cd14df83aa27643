// What one organism does in one turn, and the two routines the turn calls
// at fixed points. Every value is asked of the host at the moment it is
// used; the order and number of host calls are the behaviour.
//
// The folder: RunTurn.cpp (the turn), RefreshStatus.cpp and SteerToTarget.cpp
// (the two routines it calls), RandomSource (the module's one random
// generator) and NameCopy (the turn's name copies, with the platform's heap
// for long names). It needs the interface alone.
#ifndef TORVASIN_BEHAVIOUR_H
#define TORVASIN_BEHAVIOUR_H

#include "NameCopy.h"
#include "OrgInterface.h"

namespace torvasin {

// The two name copies of a turn. They belong to the caller's frame, which
// releases them on every way out of the turn.
struct TurnNames {
    NameCopy occupant;
    NameCopy own;
};

// Memory cells the turn keeps its state in.
inline constexpr std::int32_t kCellTurn = 0;
inline constexpr std::int32_t kCellTargetX = 7;
inline constexpr std::int32_t kCellTargetY = 8;
inline constexpr std::int32_t kCellBestLevel = 10;

// One whole turn: mark, start-of-turn report, neighbour scan with attacks,
// level scan, random fallback, gated action test and the final step.
void RunTurn(IOrganism& organism, TurnNames& names);

// Hands the host GaugeB and own-cell readings, then resets BestLevel to 0.
void RefreshStatus(IOrganism& organism);

// Steps toward (TargetX, TargetY): up to one test per direction, X first.
void SteerToTarget(IOrganism& organism);

}  // namespace torvasin

#endif  // TORVASIN_BEHAVIOUR_H
