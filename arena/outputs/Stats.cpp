#include "outputs/Stats.h"

#include <algorithm>
#include <cctype>

#include "outputs/Encoders.h"
#include "outputs/Summary.h"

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

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

StatsFormat StatsFormatFor(const std::string& path) {
    return EndsWithNoCase(path, ".jsonl") ? StatsFormat::kJsonLines : StatsFormat::kCsv;
}

void WriteStatsHeader(std::ostream& out, StatsFormat format) {
    if (format != StatsFormat::kCsv) return;
    const char* separator = "";
    for (const char* column : kColumns) {
        out << separator << column;
        separator = ",";
    }
    out << '\n';
}

void WriteStatsRows(std::ostream& out, StatsFormat format, const StatsRun& run, std::int64_t tick,
                    const std::vector<KindTick>& rows) {
    const bool json = format == StatsFormat::kJsonLines;
    for (std::size_t kind = 0; kind < rows.size(); ++kind) {
        const KindTick& row = rows[kind];
        // Texts come quoted for their format; a mean when none is alive is
        // empty in CSV and null in JSON.
        std::size_t column = 0;
        const auto field = [&](const std::string& value) {
            if (json) {
                out << (column == 0 ? "{\"" : ",\"") << kColumns[column] << "\":" << value;
            } else {
                out << (column == 0 ? "" : ",") << value;
            }
            ++column;
        };
        const auto text = [&](const std::string& value) {
            field(json ? JsonString(value) : CsvField(value));
        };
        const auto mean = [&](const std::optional<std::string>& value) {
            field(value.value_or(json ? "null" : ""));
        };
        field(std::to_string(run.run));
        field(std::to_string(run.seed));
        field(std::to_string(tick));
        text(KindName(static_cast<int>(kind)));
        text(run.libraryOfKind[kind]);
        for (const std::int64_t count :
             {row.alive, row.died, row.moves, row.attacks, row.hits, row.gated, row.failed}) {
            field(std::to_string(count));
        }
        for (const std::int64_t sum : {row.levelSum, row.healthSum, row.energySum, row.chargeSum}) {
            mean(Mean(sum, row.alive));
        }
        out << (json ? "}\n" : "\n");
    }
}

}  // namespace torvasin::arena
