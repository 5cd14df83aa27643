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

// The columns' writer, in CSV or JSON Lines.
RowWriter OrganismRowWriter(RowFormat format);

// After a tick: a row for each organism alive at its end, in organism
// order, numbered from 1 as --trace numbers them.
void WriteOrganismRows(std::ostream& out, RowWriter& rows, std::int64_t run, std::uint64_t seed,
                       std::int64_t tick, const World& world);

class OutputWriter;
// --stats-organisms: those rows after every tick of every run.
std::unique_ptr<OutputWriter> OrganismStatsWriter(RowFormat format);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_STATS_H
