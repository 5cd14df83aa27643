#include "outputs/Stats.h"

#include "outputs/Encoders.h"
#include "outputs/Summary.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats.
constexpr const char* kColumns[] = {"run",        "seed",        "tick",        "kind",
                                    "library",    "alive",       "died",        "moves",
                                    "attacks",    "hits",        "gated",       "failed",
                                    "mean_level", "mean_health", "mean_energy", "mean_charge"};

std::vector<KindTick> Cumulative(const World& world) {
    std::vector<KindTick> totals(static_cast<std::size_t>(world.Kinds()));
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        KindTick& row = totals[static_cast<std::size_t>(state.kind)];
        row.moves += state.moves;
        row.attacks += state.attacks;
        row.hits += state.hits;
        row.gated += state.gated;
        if (!state.alive) continue;
        ++row.alive;
        row.levelSum += world.Level(state.x, state.y);
        row.healthSum += state.health;
        row.energySum += state.energy;
        row.chargeSum += state.charge;
    }
    return totals;
}

}  // namespace

TickCounter::TickCounter(const World& world) : totals_(Cumulative(world)), rows_(totals_.size()) {}

const std::vector<KindTick>& TickCounter::Count(const World& world,
                                                const std::vector<std::int64_t>& failedByKind) {
    std::vector<KindTick> now = Cumulative(world);
    for (std::size_t kind = 0; kind < now.size(); ++kind) {
        now[kind].failed = failedByKind[kind];
        const KindTick& before = totals_[kind];
        KindTick& row = rows_[kind];
        row = now[kind];
        row.died = before.alive - now[kind].alive;
        row.moves -= before.moves;
        row.attacks -= before.attacks;
        row.hits -= before.hits;
        row.gated -= before.gated;
        row.failed -= before.failed;
    }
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
    for (std::size_t kind = 0; kind < rows.size(); ++kind) {
        const KindTick& row = rows[kind];
        writer.Number(run.run).Number(run.seed).Number(tick);
        writer.Text(KindName(static_cast<int>(kind))).Text(run.libraryOfKind[kind]);
        for (const std::int64_t count :
             {row.alive, row.died, row.moves, row.attacks, row.hits, row.gated, row.failed}) {
            writer.Number(count);
        }
        // A mean when none is alive is empty in CSV and null in JSON.
        for (const std::int64_t sum : {row.levelSum, row.healthSum, row.energySum, row.chargeSum}) {
            writer.Value(Mean(sum, row.alive));
        }
        writer.End();
    }
    writer.WriteTo(out);
}

namespace {

class Writer final : public OutputWriter {
public:
    explicit Writer(RowFormat format) : rows_(StatsRowWriter(format)) {}
    Span Shows() const override { return Span::kEveryRun; }
    bool NeedsKindRows() const override { return true; }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, rows_.Format(), finished, runs, "runs");
    }
    void Header(std::ostream& out) override { rows_.WriteHeader(out); }
    void Tick(std::ostream& out, const RunView& run) override {
        WriteStatsRows(out, rows_, {run.run, run.settings.seed, run.libraryOfKind}, run.tick,
                       *run.kindRows);
    }

private:
    RowWriter rows_;
};

}  // namespace

std::unique_ptr<OutputWriter> StatsWriter(RowFormat format) {
    return std::make_unique<Writer>(format);
}

}  // namespace torvasin::arena
