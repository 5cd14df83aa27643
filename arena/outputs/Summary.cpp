/*
 * Adds up what the organisms of each kind did and lays it out as plain-text tables, for one run or
 * for a batch. For one run, FormatSummary goes through the world by way of Totals. For a batch,
 * ResultOf first reduces each finished world to its seed, its living and its failed turns per
 * kind, and FormatBatchSummary works from those results alone, without the worlds. The writer at
 * the end formats nothing: it puts out the summary text it is handed with the batch.
 */
#include "outputs/Summary.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "outputs/Encoders.h"
#include "outputs/Writer.h"

namespace torvasin::arena {

std::vector<KindTotals> Totals(const World& world) {
    // One row more than there are kinds: the last is the sum over all of them.
    std::vector<KindTotals> rows(static_cast<std::size_t>(world.Kinds()) + 1);
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        rows[static_cast<std::size_t>(kind)].name = KindName(kind);
    }
    rows.back().name = "all";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        // Each organism goes into two rows, its kind's and the last, so the last row agrees with
        // the sum of the others. The pointers hold because rows does not change size after this
        // point.
        for (KindTotals* row : {&rows[static_cast<std::size_t>(state.kind)], &rows.back()}) {
            ++row->organisms;
            row->moves += state.moves;
            row->attacks += state.attacks;
            row->hits += state.hits;
            row->gated += state.gated;
            // Events count for the dead as well, but levels only for the living, since the mean
            // divides by the number alive.
            if (state.alive) {
                ++row->alive;
                row->levelSum += world.Level(state.x, state.y);
            }
        }
    }
    return rows;
}

RunResult ResultOf(std::uint64_t seed, const World& world,
                   const std::vector<std::int64_t>& failedByKind) {
    RunResult result{seed, {}, failedByKind};
    for (const KindTotals& totals : Totals(world)) result.aliveByKind.push_back(totals.alive);
    // Left in, it would pass for one more kind in FormatBatchSummary, which takes the number of
    // kinds from this list, and it would be at least level with the largest kind in every run.
    result.aliveByKind.pop_back();  // the row of all kinds
    return result;
}

std::string MeanLevel(const KindTotals& totals) { return MeanOf(totals.levelSum, totals.alive); }

namespace {

// "Amber: plug-in 'a.so', 3 failed turns", a line per kind.
void WriteLibraries(std::ostream& out, const std::vector<std::string>& libraryOfKind,
                    const std::vector<std::int64_t>& failedByKind) {
    // With no libraries named the loop writes nothing, which is how the default arguments of the
    // two summaries leave these lines out. Otherwise failedByKind needs an entry for each library.
    for (std::size_t kind = 0; kind < libraryOfKind.size(); ++kind) {
        const std::int64_t failed = failedByKind[kind];
        out << KindName(static_cast<int>(kind)) << ": plug-in '" << libraryOfKind[kind] << "', "
            << failed << (failed == 1 ? " failed turn" : " failed turns") << '\n';
    }
}

// The population standard deviation with two decimals; "-" for no values.
std::string StandardDeviation(const std::vector<std::int64_t>& values) {
    if (values.empty()) return "-";
    const auto n = static_cast<std::int64_t>(values.size());
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    for (const std::int64_t value : values) {
        sum += value;
        squares += value * value;
    }
    // n * sum of squares - sum^2 is n^2 times the variance, exactly.
    const std::int64_t scaled = n * squares - sum * sum;
    // For the values 3 and 6, n is 2, the sum 9 and the squares 45, so scaled is 90 - 81 = 9; its
    // root 3, times 100 and divided by 2, is 150 hundredths, a deviation of 1.50. Dividing the
    // root by n, not n - 1, makes it the population's.
    const auto hundredths = static_cast<std::int64_t>(
        std::llround(std::sqrt(static_cast<double>(scaled)) * 100.0 / static_cast<double>(n)));
    // MeanOf serves here only to write hundredths as a decimal number.
    return MeanOf(hundredths, 100);
}

}  // namespace

std::string FormatSummary(const std::string& heading, const World& world, std::int64_t failedTurns,
                          const std::vector<std::string>& libraryOfKind,
                          const std::vector<std::int64_t>& failedByKind) {
    std::ostringstream out;
    out << heading << '\n';
    out << std::left << std::setw(8) << "kind" << std::right << std::setw(12) << "alive"
        << std::setw(10) << "moves" << std::setw(10) << "attacks" << std::setw(10) << "hits"
        << std::setw(10) << "gated" << std::setw(12) << "mean level" << '\n';
    for (const KindTotals& row : Totals(world)) {
        // Joined into one string first, because setw applies only to the next item written;
        // written piece by piece, the column would lose its alignment.
        const std::string alive = std::to_string(row.alive) + "/" + std::to_string(row.organisms);
        out << std::left << std::setw(8) << row.name << std::right << std::setw(12) << alive
            << std::setw(10) << row.moves << std::setw(10) << row.attacks << std::setw(10)
            << row.hits << std::setw(10) << row.gated << std::setw(12) << MeanLevel(row) << '\n';
    }
    WriteLibraries(out, libraryOfKind, failedByKind);
    out << "failed turns: " << failedTurns << '\n';
    return out.str();
}

std::string FormatBatchSummary(const std::string& heading, const std::vector<RunResult>& runs,
                               const std::vector<std::string>& libraryOfKind) {
    // The first run sets the number of kinds for the whole table, so there must be at least one
    // run, and the others must have as many kinds, at least one.
    const std::size_t kinds = runs.front().aliveByKind.size();
    std::ostringstream out;
    out << heading << '\n';
    out << std::left << std::setw(8) << "run" << std::right << std::setw(12) << "seed";
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        out << std::setw(10) << KindName(static_cast<int>(kind));
    }
    out << std::setw(10) << "failed" << '\n';

    // The living per kind, one value per run in run order, gathered while the first table is
    // written and used for the second.
    std::vector<std::vector<std::int64_t>> alive(kinds);
    std::vector<std::int64_t> most(kinds);
    std::vector<std::int64_t> failedByKind(kinds);
    std::int64_t tied = 0;
    std::int64_t failed = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const RunResult& run = runs[r];
        std::int64_t runFailed = 0;
        out << std::left << std::setw(8) << r + 1 << std::right << std::setw(12) << run.seed;
        for (std::size_t kind = 0; kind < kinds; ++kind) {
            out << std::setw(10) << run.aliveByKind[kind];
            alive[kind].push_back(run.aliveByKind[kind]);
            failedByKind[kind] += run.failedByKind[kind];
            runFailed += run.failedByKind[kind];
        }
        out << std::setw(10) << runFailed << '\n';
        failed += runFailed;
        const auto best = std::max_element(run.aliveByKind.begin(), run.aliveByKind.end());
        // max_element stops at the first of equal values, so the count is what reveals a tie. With
        // 7, 3 and 7 alive the run is tied and no kind is credited; with 7, 3 and 5 the first kind
        // is. Each run lands in exactly one of the two, so tied and the entries of most add up to
        // the number of runs.
        if (std::count(run.aliveByKind.begin(), run.aliveByKind.end(), *best) > 1) {
            ++tied;
        } else {
            ++most[static_cast<std::size_t>(best - run.aliveByKind.begin())];
        }
    }

    // Added to a count before printing, so that setw pads the whole "3 of 10" and not just the 3.
    const std::string of = " of " + std::to_string(runs.size());
    out << std::left << std::setw(8) << "kind" << std::right << std::setw(12) << "mean alive"
        << std::setw(10) << "std dev" << std::setw(10) << "least" << std::setw(10) << "most"
        << std::setw(16) << "most alive in" << '\n';
    for (std::size_t kind = 0; kind < kinds; ++kind) {
        const std::vector<std::int64_t>& values = alive[kind];
        std::int64_t sum = 0;
        for (const std::int64_t value : values) sum += value;
        out << std::left << std::setw(8) << KindName(static_cast<int>(kind)) << std::right
            << std::setw(12) << MeanOf(sum, static_cast<std::int64_t>(values.size()))
            << std::setw(10) << StandardDeviation(values) << std::setw(10)
            << *std::min_element(values.begin(), values.end()) << std::setw(10)
            << *std::max_element(values.begin(), values.end()) << std::setw(16)
            << std::to_string(most[kind]) + of << '\n';
    }
    out << "tied for the most alive: " << tied << of << '\n';
    WriteLibraries(out, libraryOfKind, failedByKind);
    out << "failed turns: " << failed << '\n';
    return out.str();
}

namespace {

// Only the end of the batch is handled here, so this output adds nothing of its own for single
// runs or ticks.
class TextWriter final : public OutputWriter {
public:
    Span Shows() const override { return Span::kBatch; }
    void EndBatch(std::ostream& out, const BatchView& batch) override { out << batch.summary; }
};

}  // namespace

std::unique_ptr<OutputWriter> SummaryTextWriter() { return std::make_unique<TextWriter>(); }

}  // namespace torvasin::arena
