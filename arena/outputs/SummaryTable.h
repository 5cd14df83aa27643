// The summary as a table (--summary FILE.csv): a row per run and kind with
// the run's options and what the kind did, so that the tables of several
// commands concatenate into one.
#ifndef TORVASIN_ARENA_SUMMARY_TABLE_H
#define TORVASIN_ARENA_SUMMARY_TABLE_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// The header line.
void WriteSummaryTableHeader(std::ostream& out);

// A run's rows, one per kind, after its last tick: the run's grid, kinds
// and organisms per kind from `settings` (its seed included), its ticks;
// failedByKind counts each kind's failed turns, libraryOfKind names each
// kind's library as the statistics do.
void WriteSummaryTableRows(std::ostream& out, const WorldSettings& settings, std::int64_t ticks,
                           const World& world, const std::vector<std::int64_t>& failedByKind,
                           const std::vector<std::string>& libraryOfKind);

class OutputWriter;
// --summary FILE.csv: the rows of every run.
std::unique_ptr<OutputWriter> SummaryTableWriter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SUMMARY_TABLE_H
