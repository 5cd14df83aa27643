#include "outputs/OrganismStats.h"

#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats.
constexpr const char* kColumns[] = {"run", "seed",   "tick",   "organism", "kind", "x",
                                    "y",   "health", "energy", "charge",   "level"};

class Writer final : public OutputWriter {
public:
    explicit Writer(RowFormat format) : rows_(OrganismRowWriter(format)) {}
    Span Shows() const override { return Span::kEveryRun; }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, rows_.Format(), finished, runs, "runs");
    }
    void Header(std::ostream& out) override { rows_.WriteHeader(out); }
    void Tick(std::ostream& out, const RunView& run) override {
        WriteOrganismRows(out, rows_, run.run, run.settings.seed, run.tick, run.world);
    }

private:
    RowWriter rows_;
};

}  // namespace

RowWriter OrganismRowWriter(RowFormat format) { return RowWriter(format, kColumns); }

void WriteOrganismRows(std::ostream& out, RowWriter& rows, std::int64_t run, std::uint64_t seed,
                       std::int64_t tick, const World& world) {
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (!state.alive) continue;
        rows.Number(run).Number(seed).Number(tick).Number(static_cast<std::int64_t>(i) + 1);
        rows.Text(KindName(state.kind));
        for (const std::int64_t value :
             {std::int64_t{state.x}, std::int64_t{state.y}, std::int64_t{state.health},
              std::int64_t{state.energy}, std::int64_t{state.charge},
              std::int64_t{world.Level(state.x, state.y)}}) {
            rows.Number(value);
        }
        rows.End();
    }
    rows.WriteTo(out);
}

std::unique_ptr<OutputWriter> OrganismStatsWriter(RowFormat format) {
    return std::make_unique<Writer>(format);
}

}  // namespace torvasin::arena
