/*
 * Writes the state of the living organisms after each tick as rows of text. The writer object
 * keeps one RowWriter for the whole output, built by OrganismRowWriter with or without the memory
 * columns, and Tick hands it to WriteOrganismRows together with the same memory flag. That flag
 * must agree with the columns chosen at construction, or the values would no longer line up with
 * the names.
 */
#include "outputs/OrganismStats.h"

#include <span>

#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats: the first eleven
// as they always were, then the mark and the last PutA, PutB and PutC, and
// with the memory the sixteen cells.
constexpr const char* kColumns[] = {
    "run",       "seed",      "tick",     "organism", "kind",      "x",         "y",
    "health",    "energy",    "charge",   "level",    "mark",      "put_a",     "put_b",
    "put_c",     "memory_0",  "memory_1", "memory_2", "memory_3",  "memory_4",  "memory_5",
    "memory_6",  "memory_7",  "memory_8", "memory_9", "memory_10", "memory_11", "memory_12",
    "memory_13", "memory_14", "memory_15"};
// The number of names before memory_0. A column added ahead of the memory cells must raise this
// too, and needs its value at the same place in WriteOrganismRows.
constexpr std::size_t kWithoutMemory = 15;

std::span<const char* const> Columns(bool memory) {
    return memory ? std::span<const char* const>(kColumns)
                  : std::span<const char* const>(kColumns, kWithoutMemory);
}

class Writer final : public OutputWriter {
public:
    Writer(RowFormat format, bool memory)
        : rows_(OrganismRowWriter(format, memory)), memory_(memory) {}
    Span Shows() const override { return Span::kEveryRun; }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, rows_.Format(), finished, runs, "runs");
    }
    void Header(std::ostream& out) override { rows_.WriteHeader(out); }
    void Tick(std::ostream& out, const RunView& run) override {
        WriteOrganismRows(out, rows_, run.run, run.settings.seed, run.tick, run.world, memory_);
    }

private:
    RowWriter rows_;
    bool memory_;
};

}  // namespace

RowWriter OrganismRowWriter(RowFormat format, bool memory) {
    return RowWriter(format, Columns(memory));
}

void WriteOrganismRows(std::ostream& out, RowWriter& rows, std::int64_t run, std::uint64_t seed,
                       std::int64_t tick, const World& world, bool memory) {
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        // The dead are skipped but still counted by i, so an organism keeps its number for the
        // whole run: with the first one dead, the rows start at 2.
        if (!state.alive) continue;
        rows.Number(run).Number(seed).Number(tick).Number(static_cast<std::int64_t>(i) + 1);
        rows.Text(KindName(state.kind));
        // Follows the column order from x to put_c; glow, size and shield fill put_a, put_b and
        // put_c.
        for (const std::int64_t value :
             {std::int64_t{state.x}, std::int64_t{state.y}, std::int64_t{state.health},
              std::int64_t{state.energy}, std::int64_t{state.charge},
              std::int64_t{world.Level(state.x, state.y)}, std::int64_t{state.mark},
              std::int64_t{state.glow}, std::int64_t{state.size}, std::int64_t{state.shield}}) {
            rows.Number(value);
        }
        if (memory) {
            for (const std::int32_t cell : state.memory) rows.Number(std::int64_t{cell});
        }
        rows.End();
    }
    rows.WriteTo(out);
}

std::unique_ptr<OutputWriter> OrganismStatsWriter(RowFormat format, bool memory) {
    return std::make_unique<Writer>(format, memory);
}

}  // namespace torvasin::arena
