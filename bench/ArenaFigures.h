// The figures of the arena benchmark (ArenaBench.cpp): the time per turn
// of the arena, of no-op turns, of the plug-in against recorded answers and
// of the floor's calls, per repetition and over the repetitions, and what
// callgrind counted of them.
#ifndef TORVASIN_BENCH_ARENA_FIGURES_H
#define TORVASIN_BENCH_ARENA_FIGURES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ArenaFloor.h"
#include "Callgrind.h"
#include "OrgInterface.h"

namespace torvasin::arena {

// The figures of one repetition of one size, per turn.
struct Figures {
    std::int32_t side = 0;
    double arena = 0;  // ns per turn
    double noop = 0;
    double answered = 0;      // the plug-in against the recorded answers
    double callsPerTurn = 0;  // beside AddRef and Release
    double call = 0;          // ns per call at the floor
    double Floor() const { return noop + callsPerTurn * call; }
    bool consistent = true;
};

// The turns counted in each dump, by its name.
using CountedTurns = std::map<std::string, std::int64_t>;

// One repetition of one size on fresh worlds: the arena, the no-op turns,
// the plug-in against a recorded tick's answers and the floor's calls.
// Under callgrind (counting), each is counted and dumped under its name,
// with its turns in counted.
Figures Measure(OrgRunFn run, ArenaFloorCallsFn floor, std::int64_t organisms, int density,
                std::int64_t ticks, bool counting, CountedTurns& counted);

// The median of the values and half their range, as a share of it.
struct Spread {
    double median = 0;
    double halfRange = 0;
};

struct SizeFigures {
    std::int64_t organisms = 0;
    std::int32_t side = 0;
    std::size_t repetitions = 0;
    Spread arena, noop, answered, call, floor, ratio;
    double callsPerTurn = 0;
    bool consistent = true;
};

// Every figure over the repetitions (at least `least`, and enough for
// `turns` turns), each repetition on fresh worlds.
SizeFigures Repeated(OrgRunFn run, ArenaFloorCallsFn floor, std::int64_t organisms, int density,
                     std::int64_t ticks, std::int64_t turns, std::int64_t least);

// What callgrind counted, per dump name: instructions, first-level data
// misses and last-level misses (data and instructions), per counted turn.
struct Counts {
    double instructions = 0;
    double firstLevelMisses = 0;
    double lastLevelMisses = 0;
};

// Per dump name, per counted turn, from what callgrind wrote (with
// --cache-sim=yes).
std::map<std::string, Counts> CountsPerTurn(const std::map<std::string, bench::EventTotals>& dumps,
                                            const CountedTurns& counted);

// What one size needs at its peak, at most: the timed world and the idle
// one, each with its organisms' references, and the recorded turns.
std::uint64_t Footprint(std::int64_t organisms, int density);

}  // namespace torvasin::arena

#endif  // TORVASIN_BENCH_ARENA_FIGURES_H
