// The table printed at the end of a run: per kind, how many are alive and
// what they did.
#ifndef TORVASIN_ARENA_SUMMARY_H
#define TORVASIN_ARENA_SUMMARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "World.h"

namespace torvasin::arena {

struct KindTotals {
    std::string name;
    std::int64_t organisms = 0;
    std::int64_t alive = 0;
    std::int64_t moves = 0;
    std::int64_t attacks = 0;
    std::int64_t hits = 0;
    std::int64_t gated = 0;
    std::int64_t levelSum = 0;  // levels of the cells under the living ones
};

// One row per kind, then the row "all".
std::vector<KindTotals> Totals(const World& world);

// The mean level under the living organisms, as MeanOf gives it.
std::string MeanLevel(const KindTotals& totals);

// The heading line, the table, and the count of failed turns. With
// libraryOfKind (a run whose kinds have libraries of their own), a line per
// kind names its library and counts its failed turns (failedByKind).
std::string FormatSummary(const std::string& heading, const World& world, std::int64_t failedTurns,
                          const std::vector<std::string>& libraryOfKind = {},
                          const std::vector<std::int64_t>& failedByKind = {});

// One run of a batch, as the batch's summary sees it.
struct RunResult {
    std::uint64_t seed = 0;
    std::vector<std::int64_t> aliveByKind;
    std::vector<std::int64_t> failedByKind;
};

// The summary of a batch: the heading, a row per run (its seed, the living
// per kind, its failed turns), then per kind the mean, standard deviation,
// least and most of the living over the runs and in how many runs the kind
// alone had the most; then the runs where kinds tied for the most, the
// libraries (with libraryOfKind, as FormatSummary) and the failed turns.
std::string FormatBatchSummary(const std::string& heading, const std::vector<RunResult>& runs,
                               const std::vector<std::string>& libraryOfKind = {});

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SUMMARY_H
