/*
 * Adds up what the organisms did and lays it out as a table. FormatSummary prints the rows that
 * Totals gathers from the world, and MeanLevel turns a row's sum into text through MeanOf. The
 * means are computed in integers, so no floating-point rounding enters the output.
 */
#include "Summary.h"

#include <iomanip>
#include <sstream>

namespace torvasin::arena {

std::vector<KindTotals> Totals(const World& world) {
    std::vector<KindTotals> rows(static_cast<std::size_t>(world.Kinds()) + 1);
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        rows[static_cast<std::size_t>(kind)].name = KindName(kind);
    }
    rows.back().name = "all";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i).state;
        // An organism is added twice, to its kind's row and to the last one, so "all" needs no
        // second pass. Its kind must be below world.Kinds().
        for (KindTotals* row : {&rows[static_cast<std::size_t>(state.kind)], &rows.back()}) {
            ++row->organisms;
            row->moves += state.moves;
            row->attacks += state.attacks;
            row->hits += state.hits;
            row->gated += state.gated;
            // The dead keep their share in the action counts but have none in the mean level.
            if (state.alive) {
                ++row->alive;
                row->levelSum += world.Level(state.x, state.y);
            }
        }
    }
    return rows;
}

std::string MeanOf(std::int64_t sum, std::int64_t count) {
    if (count == 0) return "-";
    // Adding half the divisor rounds a half up: 1 / 8 gives 208 / 16 = 13, printed as 0.13. The
    // sum must not be negative.
    const std::int64_t hundredths = (sum * 200 + count) / (count * 2);
    std::ostringstream out;
    out << hundredths / 100 << '.' << std::setw(2) << std::setfill('0') << hundredths % 100;
    return out.str();
}

std::string MeanLevel(const KindTotals& totals) { return MeanOf(totals.levelSum, totals.alive); }

std::string FormatSummary(const std::string& heading, const World& world,
                          std::int64_t failedTurns) {
    std::ostringstream out;
    out << heading << '\n';
    out << std::left << std::setw(8) << "kind" << std::right << std::setw(12) << "alive"
        << std::setw(10) << "moves" << std::setw(10) << "attacks" << std::setw(10) << "hits"
        << std::setw(10) << "gated" << std::setw(12) << "mean level" << '\n';
    for (const KindTotals& row : Totals(world)) {
        // Joined into one string first, so that the column width pads the pair as a whole.
        const std::string alive = std::to_string(row.alive) + "/" + std::to_string(row.organisms);
        out << std::left << std::setw(8) << row.name << std::right << std::setw(12) << alive
            << std::setw(10) << row.moves << std::setw(10) << row.attacks << std::setw(10)
            << row.hits << std::setw(10) << row.gated << std::setw(12) << MeanLevel(row) << '\n';
    }
    out << "failed turns: " << failedTurns << '\n';
    return out.str();
}

}  // namespace torvasin::arena
