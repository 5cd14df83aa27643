// Rules that a turn obeys whatever the host answers, checked on a recorded
// turn together with the answers the host gave. The recording hosts of the
// hostile-host tests and of the fuzz target both feed this checker.
#ifndef TORVASIN_TESTS_RELIABILITY_HOST_RULES_H
#define TORVASIN_TESTS_RELIABILITY_HOST_RULES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Draws.h"
#include "Host.h"

namespace torvasin::test {

// A turn as the host recorded it: every call with the answer it actually
// returned (a call that raised keeps an empty one).
struct TurnRecord {
    Trace calls;
    std::vector<Answer> answers;          // one for each call
    std::optional<std::size_t> failedAt;  // the call that raised, if any
};

// Empty when the turn keeps every rule, otherwise the first rule broken,
// with the index of the call and the recorded calls around it. Given a
// model of the random source, the values of the fallback are checked
// against it, and it advances by the draws the turn made.
//
// - Slots: no QueryInterface, no placeholder slot.
// - References: AddRef first and once; Release last and once, unless AddRef
//   raised (then nothing follows it).
// - A failure ends the turn: after the raising call comes only Release.
// - Arguments: GetMemory of 7, 8 or 10; SetMemory of 0, 7, 8 or 10; offsets
//   -1..1; PutMark(212); PutTriple(_, 100, 100); PutB of the GaugeB answer
//   just before it divided by 3; SetMemory(10, v) is 0, or the level just
//   answered.
// - Gated action: GaugeA only after a GaugeC above 50, GatedAction exactly
//   when both are above 50, at most ten times in a turn.
// - Names: a non-empty occupant is followed by GetName, an empty one is not;
//   after GetName, the foreign-occupant sequence (GaugeB) runs exactly when
//   the two names as returned differ.
// - Level scan: a direction is taken (its level asked again) exactly when
//   its level beats the own cell's (direction 1) or BestLevel as answered.
// - Steering: every read of cell 7 opens a SteerToTarget of four tests;
//   each test moves, by one step in the right direction, exactly when its
//   target and position as answered say so; no Move anywhere else; a turn
//   that did not fail ends with a whole steering call.
// - Random fallback: runs exactly when the last read of cell 10 answers
//   below 5, and stores the next two values of the sequence (when a model
//   is given).
std::string CheckTurnRules(const TurnRecord& turn, DrawModel* draws);

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_RELIABILITY_HOST_RULES_H
