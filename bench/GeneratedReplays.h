// The replay baselines: for each turn, functions that make exactly the host
// calls the turn made when it was recorded, as straight-line code with none
// of the plug-in's logic. torvasin_bench_replays writes their definitions at
// build time from the calls the built library makes; the benchmark checks
// them against its own recording before it times them.
//
// Four replays per turn, each a step closer to what a turn must do:
// - constant: every call with its recorded arguments, answers unread;
// - flow: the turn's data flow. Each argument that the turn derives from an
//   answer (the answer itself, one more or less, a third of it) is computed
//   from that answer, and every other answer decides a branch, as the turn's
//   tests do;
// - bound: the flow, with each name copied, and the own name compared, as
//   if its length were known in advance (KnownLength.h): what the name work
//   costs at the very least;
// - floor: the flow, plus the name work the behaviour requires: each
//   occupant copied, the own name copied and compared with it, by the
//   plug-in's own NameCopy.
//
// Each call goes through the interface's table, one indirect call per host
// call, as the plug-in's calls do: the generated file sees no host class.
//
// The same definitions are built twice: into the library TorvasinReplays,
// loaded the way the plug-in is and found through its one export, and into
// the benchmark program itself, for comparison.
#ifndef TORVASIN_BENCH_GENERATED_REPLAYS_H
#define TORVASIN_BENCH_GENERATED_REPLAYS_H

#include <cstddef>

#include "OrgInterface.h"

namespace torvasin::bench {

using ReplayFn = void (*)(IOrganism& organism);

struct GeneratedReplay {
    const char* id;  // the TurnCase's id
    ReplayFn constant;
    ReplayFn flow;
    ReplayFn bound;
    ReplayFn floor;
    std::size_t calls;
};

struct ReplaySet {
    const GeneratedReplay* replays;
    std::size_t count;
};

// The copy built into the program that includes this.
extern const ReplaySet kGeneratedReplays;

// The export of the replay library: its own copy.
using ReplaysFn = const ReplaySet* (*)();
inline constexpr const char kReplaysExport[] = "TorvasinReplays";

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_GENERATED_REPLAYS_H
