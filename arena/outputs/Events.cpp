/*
 * Turns the deaths of each tick into rows of text, through a writer object that the rest of the
 * program drives by its virtual methods. Header writes the column names, and Tick passes the run's
 * settings, world and deaths on to WriteDeathRows. The header and the rows build their RowWriter
 * from the same column list, so the order of the calls that fill a row must follow that list.
 */
#include "outputs/Events.h"

#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats.
constexpr const char* kColumns[] = {"run", "seed", "tick",  "event",    "organism",     "kind",
                                    "x",   "y",    "cause", "attacker", "attacker_kind"};

class Writer final : public OutputWriter {
public:
    explicit Writer(RowFormat format) : format_(format) {}
    Span Shows() const override { return Span::kEveryRun; }
    bool NeedsDeaths() const override { return true; }
    void Header(std::ostream& out) override { WriteEventsHeader(out, format_); }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, format_, finished, runs, "runs");
    }
    void Tick(std::ostream& out, const RunView& run) override {
        // A null list and an empty one both mean no rows for this tick.
        if (run.deaths == nullptr || run.deaths->empty()) return;
        WriteDeathRows(out, format_, run.run, run.settings.seed, run.tick, run.world, *run.deaths);
    }

private:
    RowFormat format_;
};

}  // namespace

void WriteEventsHeader(std::ostream& out, RowFormat format) {
    RowWriter(format, kColumns).WriteHeader(out);
}

void WriteDeathRows(std::ostream& out, RowFormat format, std::int64_t run, std::uint64_t seed,
                    std::int64_t tick, const World& world, const std::vector<Death>& deaths) {
    RowWriter rows(format, kColumns);
    for (const Death& death : deaths) {
        const OrganismState& organism = world.At(static_cast<std::size_t>(death.organism));
        const OrganismState& attacker = world.At(static_cast<std::size_t>(death.attacker));
        rows.Number(run).Number(seed).Number(tick).Text("death");
        // World indices count from 0 and the written numbers from 1: organism 0 appears as 1, and
        // so does attacker 0.
        rows.Number(std::int64_t{death.organism} + 1).Text(KindName(organism.kind));
        rows.Number(std::int64_t{death.x}).Number(std::int64_t{death.y}).Text("attack");
        rows.Number(std::int64_t{death.attacker} + 1).Text(KindName(attacker.kind));
        rows.End();
    }
    rows.WriteTo(out);
}

std::unique_ptr<OutputWriter> EventsWriter(RowFormat format) {
    return std::make_unique<Writer>(format);
}

}  // namespace torvasin::arena
