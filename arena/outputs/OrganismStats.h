// Per-organism statistics: one row per living organism and tick, with its
// position and gauges, as CSV or JSON Lines.
#ifndef TORVASIN_ARENA_ORGANISM_STATS_H
#define TORVASIN_ARENA_ORGANISM_STATS_H

#include <cstdint>
#include <memory>
#include <ostream>

#include "outputs/Rows.h"
#include "world/World.h"

namespace torvasin::arena {

// Rows a file of per-organism statistics may take at most (organisms x
// ticks x runs, counting the dead as if alive): about 40 bytes a row in CSV
// and 125 in JSON Lines, so some 400 MB (1.25 GB) at the cap.
inline constexpr std::int64_t kMaxOrganismRows = 10000000;

// The columns' writer, in CSV or JSON Lines; memory: with the memory
// cells' columns.
RowWriter OrganismRowWriter(RowFormat format, bool memory = false);

// After a tick: a row for each organism alive at its end, in organism
// order, numbered from 1 as --trace numbers them: its position, gauges and
// level, its mark and last PutA, PutB and PutC, and with memory its 16
// memory cells (the writer's columns must match).
void WriteOrganismRows(std::ostream& out, RowWriter& rows, std::int64_t run, std::uint64_t seed,
                       std::int64_t tick, const World& world, bool memory = false);

class OutputWriter;
// --stats-organisms: those rows after every tick of every run
// (--stats-organisms-memory: with the memory cells).
std::unique_ptr<OutputWriter> OrganismStatsWriter(RowFormat format, bool memory);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_STATS_H
