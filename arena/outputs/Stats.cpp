/*
 * Counts a world's organisms per kind and writes the counts as one row per kind and tick. The
 * organisms' event counts run on from tick to tick, so TickCounter keeps the totals of its last
 * count and gives the differences, while sums and spreads describe the living at that moment. It
 * must therefore be made before the first tick and called once after each, or a row would cover
 * several ticks. The output writer at the end takes the start's rows itself in Begin, and gets
 * those of the later ticks ready made.
 */
#include "outputs/Stats.h"

#include "outputs/Encoders.h"
#include "outputs/Summary.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats.
// The spread's columns come after the first sixteen, so that readers of
// those find them where they were.
constexpr const char* kColumns[] = {
    "run",        "seed",        "tick",        "kind",        "library",   "alive",
    "died",       "moves",       "attacks",     "hits",        "gated",     "failed",
    "mean_level", "mean_health", "mean_energy", "mean_charge", "sd_level",  "min_level",
    "max_level",  "sd_health",   "min_health",  "max_health",  "sd_energy", "min_energy",
    "max_energy", "sd_charge",   "min_charge",  "max_charge"};

// One pass over the organisms, each added to the row of its kind, which must be below
// world.Kinds(). The fields died and failed stay 0, as they cannot be read off a single organism
// here; Count fills them in.
std::vector<KindTick> Cumulative(const World& world) {
    std::vector<KindTick> totals(static_cast<std::size_t>(world.Kinds()));
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        KindTick& row = totals[static_cast<std::size_t>(state.kind)];
        row.moves += state.moves;
        row.attacks += state.attacks;
        row.hits += state.hits;
        row.gated += state.gated;
        // The dead keep their events in the totals. If an organism with 5 moves were skipped once
        // dead, its kind's total would drop by 5 and the difference for that tick would come out
        // too low, even negative.
        if (!state.alive) continue;
        ++row.alive;
        const int level = world.Level(state.x, state.y);
        row.levelSum += level;
        row.healthSum += state.health;
        row.energySum += state.energy;
        row.chargeSum += state.charge;
        // The order of these four is fixed: WriteStatsRows pairs spread[0] to spread[3] with its
        // own list of sums by index.
        row.spread[0].Add(level);
        row.spread[1].Add(state.health);
        row.spread[2].Add(state.energy);
        row.spread[3].Add(state.charge);
    }
    return totals;
}

}  // namespace

std::vector<KindTick> StartRows(const World& world) {
    std::vector<KindTick> rows = Cumulative(world);
    // The events so far: none yet, at the start (a world made by hand may
    // hold counts).
    for (KindTick& row : rows) row.moves = row.attacks = row.hits = row.gated = row.failed = 0;
    return rows;
}

// The size of rows_ is taken from totals_, which works because the class declares totals_ first.
// The starting totals have failed at 0, so the first Count reports all the failed turns it is
// given.
TickCounter::TickCounter(const World& world) : totals_(Cumulative(world)), rows_(totals_.size()) {}

const std::vector<KindTick>& TickCounter::Count(const World& world,
                                                const std::vector<std::int64_t>& failedByKind) {
    std::vector<KindTick> now = Cumulative(world);
    for (std::size_t kind = 0; kind < now.size(); ++kind) {
        now[kind].failed = failedByKind[kind];
        const KindTick& before = totals_[kind];
        KindTick& row = rows_[kind];
        // The whole row is copied, then only the events are reduced to this tick's; the sums and
        // spreads stay as counted. With 100 moves before and 130 now, the row says 30. The entry
        // in now keeps its running totals, since it becomes the next tick's baseline.
        row = now[kind];
        // Deaths are taken from the drop in the living: 40 before and 37 now give 3. This relies
        // on no organism joining a kind between two counts.
        row.died = before.alive - now[kind].alive;
        row.moves -= before.moves;
        row.attacks -= before.attacks;
        row.hits -= before.hits;
        row.gated -= before.gated;
        row.failed -= before.failed;
    }
    // Only after the loop, which still reads the old totals through before. The rows returned are
    // overwritten by the next Count.
    totals_ = std::move(now);
    return rows_;
}

void WriteStatsHeader(std::ostream& out, RowFormat format) {
    RowWriter(format, kColumns).WriteHeader(out);
}

RowWriter StatsRowWriter(RowFormat format) { return RowWriter(format, kColumns); }

void WriteStatsRows(std::ostream& out, RowFormat format, const StatsRun& run, std::int64_t tick,
                    const std::vector<KindTick>& rows) {
    RowWriter writer = StatsRowWriter(format);
    WriteStatsRows(out, writer, run, tick, rows);
}

void WriteStatsRows(std::ostream& out, RowWriter& writer, const StatsRun& run, std::int64_t tick,
                    const std::vector<KindTick>& rows) {
    // The fields below must follow kColumns one for one, as the writer is told no names: 5 that
    // identify the row, 7 counts, 4 means, then 3 for each of 4 gauges, 28 in all. A new column
    // needs its place in both.
    for (std::size_t kind = 0; kind < rows.size(); ++kind) {
        const KindTick& row = rows[kind];
        writer.Number(run.run).Number(run.seed).Number(tick);
        writer.Text(KindName(static_cast<int>(kind))).Text(run.libraryOfKind[kind]);
        for (const std::int64_t count :
             {row.alive, row.died, row.moves, row.attacks, row.hits, row.gated, row.failed}) {
            writer.Number(count);
        }
        // A mean when none is alive is empty in CSV and null in JSON.
        const std::int64_t sums[] = {row.levelSum, row.healthSum, row.energySum, row.chargeSum};
        for (const std::int64_t sum : sums) writer.Value(Mean(sum, row.alive));
        // The spread, after the means: empty (null) too when none is alive.
        for (std::size_t gauge = 0; gauge < row.spread.size(); ++gauge) {
            const KindTick::Spread& spread = row.spread[gauge];
            // With none alive, least and most still hold their starting values, 255 and 0, which
            // would read as real measurements.
            const bool any = row.alive > 0;
            writer.Value(StandardDeviation(sums[gauge], spread.squares, row.alive));
            writer.Value(any ? std::optional(std::to_string(spread.least)) : std::nullopt);
            writer.Value(any ? std::optional(std::to_string(spread.most)) : std::nullopt);
        }
        writer.End();
    }
    writer.WriteTo(out);
}

namespace {

// One row writer serves all the runs, so its text buffer is reused from tick to tick. The start's
// rows wait in start_, because Begin is given no stream to write to.
class Writer final : public OutputWriter {
public:
    explicit Writer(RowFormat format) : rows_(StatsRowWriter(format)) {}
    Span Shows() const override { return Span::kEveryRun; }
    bool NeedsKindRows() const override { return true; }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, rows_.Format(), finished, runs, "runs");
    }
    void Header(std::ostream& out) override { rows_.WriteHeader(out); }
    void Begin(const RunView& run) override { start_ = StartRows(run.world); }
    void Tick(std::ostream& out, const RunView& run) override {
        // This holds a reference to the run's library names, not a copy, so it is made anew in
        // each call and not kept.
        const StatsRun of{run.run, run.settings.seed, run.libraryOfKind};
        // The start's rows (tick 0) go before the first tick's.
        if (run.tick == 1) WriteStatsRows(out, rows_, of, 0, start_);
        WriteStatsRows(out, rows_, of, run.tick, *run.kindRows);
    }

private:
    RowWriter rows_;
    std::vector<KindTick> start_;
};

}  // namespace

std::unique_ptr<OutputWriter> StatsWriter(RowFormat format) {
    return std::make_unique<Writer>(format);
}

}  // namespace torvasin::arena
