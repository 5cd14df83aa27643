#include "outputs/OrganismStats.h"

#include <string>

namespace torvasin::arena {
namespace {

// The column names, in order, shared by both formats.
constexpr const char* kColumns[] = {"run", "seed",   "tick",   "organism", "kind", "x",
                                    "y",   "health", "energy", "charge",   "level"};

}  // namespace

void WriteOrganismHeader(std::ostream& out, StatsFormat format) {
    if (format != StatsFormat::kCsv) return;
    for (const char* column : kColumns) out << (column == kColumns[0] ? "" : ",") << column;
    out << '\n';
}

void WriteOrganismRows(std::ostream& out, StatsFormat format, std::int64_t run, std::uint64_t seed,
                       std::int64_t tick, const World& world) {
    const bool json = format == StatsFormat::kJsonLines;
    // The first three columns are the same on every row of the tick.
    std::string head;
    if (json) {
        head = "{\"run\":" + std::to_string(run) + ",\"seed\":" + std::to_string(seed) +
               ",\"tick\":" + std::to_string(tick) + ",\"organism\":";
    } else {
        head = std::to_string(run) + "," + std::to_string(seed) + "," + std::to_string(tick) + ",";
    }
    std::string rows;
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (!state.alive) continue;
        const std::int64_t values[] = {state.x,      state.y,      state.health,
                                       state.energy, state.charge, world.Level(state.x, state.y)};
        rows += head;
        rows += std::to_string(i + 1);
        rows += json ? ",\"kind\":\"" : ",";
        rows += KindName(state.kind);
        rows += json ? "\"" : "";
        for (std::size_t c = 0; c < std::size(values); ++c) {
            if (json) {
                rows += ",\"";
                rows += kColumns[5 + c];
                rows += "\":";
            } else {
                rows += ',';
            }
            rows += std::to_string(values[c]);
        }
        rows += json ? "}\n" : "\n";
    }
    out << rows;
}

}  // namespace torvasin::arena
