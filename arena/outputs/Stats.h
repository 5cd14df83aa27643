// Per-tick statistics: one row per tick and kind, as CSV or JSON Lines,
// from tick 0 (the start) on.
#ifndef TORVASIN_ARENA_STATS_H
#define TORVASIN_ARENA_STATS_H

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/Rows.h"
#include "world/World.h"

namespace torvasin::arena {

// One kind in one tick. The counts of events are those of the tick alone;
// the sums are over the organisms alive at its end.
struct KindTick {
    std::int64_t alive = 0;
    std::int64_t died = 0;
    std::int64_t moves = 0;
    std::int64_t attacks = 0;
    std::int64_t hits = 0;
    std::int64_t gated = 0;
    std::int64_t failed = 0;
    std::int64_t levelSum = 0;
    std::int64_t healthSum = 0;
    std::int64_t energySum = 0;
    std::int64_t chargeSum = 0;
    // The spread of the level, health, energy and charge of the living, in
    // that order: sums of squares, least and most.
    struct Spread {
        std::int64_t squares = 0;
        int least = 255;
        int most = 0;
        void Add(int value) {
            squares += std::int64_t{value} * value;
            least = value < least ? value : least;
            most = value > most ? value : most;
        }
    };
    std::array<Spread, 4> spread{};
};

// The rows of the start of a run, before its first tick (tick 0): each
// kind alive, its events 0, its gauges as placed.
std::vector<KindTick> StartRows(const World& world);

// Takes the world's counts after each tick and keeps those of the tick
// before, so that each row tells what happened in its own tick.
class TickCounter {
public:
    explicit TickCounter(const World& world);
    // The rows of the tick just run, one per kind; failedByKind holds the
    // failed turns of each kind since the start.
    const std::vector<KindTick>& Count(const World& world,
                                       const std::vector<std::int64_t>& failedByKind);
    const std::vector<KindTick>& Last() const { return rows_; }

private:
    std::vector<KindTick> totals_;  // since the start, at the last count
    std::vector<KindTick> rows_;
};

// Which run of a batch the rows belong to (from 1), its seed, and per kind
// the library that drove it, as the rows name it.
struct StatsRun {
    std::int64_t run = 1;
    std::uint64_t seed = 0;
    const std::vector<std::string>& libraryOfKind;
};

// The CSV header line; nothing for JSON Lines.
void WriteStatsHeader(std::ostream& out, RowFormat format);
void WriteStatsRows(std::ostream& out, RowFormat format, const StatsRun& run, std::int64_t tick,
                    const std::vector<KindTick>& rows);
// The same through a writer kept from tick to tick (StatsRowWriter).
RowWriter StatsRowWriter(RowFormat format);
void WriteStatsRows(std::ostream& out, RowWriter& writer, const StatsRun& run, std::int64_t tick,
                    const std::vector<KindTick>& rows);

class OutputWriter;
// --stats: a row per tick and kind, in every run.
std::unique_ptr<OutputWriter> StatsWriter(RowFormat format);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_STATS_H
