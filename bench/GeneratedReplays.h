// The replay baselines: for each turn, a function that makes exactly the host
// calls the turn made when it was recorded, as straight-line code with the
// recorded arguments and nothing else. torvasin_bench_replays writes their
// definitions at build time from the calls the built library makes; the
// benchmark checks them against its own recording before it times them.
//
// Each call goes through the interface's table, one indirect call per host
// call, as the plug-in's calls do: the generated file sees no host class.
#ifndef TORVASIN_BENCH_GENERATED_REPLAYS_H
#define TORVASIN_BENCH_GENERATED_REPLAYS_H

#include <cstddef>

#include "OrgInterface.h"

namespace torvasin::bench {

struct GeneratedReplay {
    const char* id;  // the TurnCase's id
    void (*replay)(IOrganism& organism);
    std::size_t calls;
};

extern const GeneratedReplay kGeneratedReplays[];
extern const std::size_t kGeneratedReplayCount;

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_GENERATED_REPLAYS_H
