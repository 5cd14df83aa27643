// The summary as a table (--summary FILE.csv): a row per run and kind with
// the run's options and what the kind did, so that the tables of several
// commands concatenate into one.
#ifndef TORVASIN_ARENA_SUMMARY_TABLE_H
#define TORVASIN_ARENA_SUMMARY_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// True for a file name ending in ".csv".
bool IsCsvSummary(const std::string& path);

// The header line.
std::string SummaryTableHeader();

// A run's rows, one per kind, after its last tick: the run's grid, kinds
// and organisms per kind from `settings` (its seed included), its ticks;
// failedByKind counts each kind's failed turns, libraryOfKind names each
// kind's library as the statistics do.
std::string SummaryTableRows(const WorldSettings& settings, std::int64_t ticks, const World& world,
                             const std::vector<std::int64_t>& failedByKind,
                             const std::vector<std::string>& libraryOfKind);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SUMMARY_TABLE_H
