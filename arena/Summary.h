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

// sum / count with two decimals, rounded half up, computed in integers; "-"
// when the count is 0.
std::string MeanOf(std::int64_t sum, std::int64_t count);

// The mean level under the living organisms, as MeanOf gives it.
std::string MeanLevel(const KindTotals& totals);

// The heading line, the table, and the count of failed turns.
std::string FormatSummary(const std::string& heading, const World& world, std::int64_t failedTurns);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SUMMARY_H
