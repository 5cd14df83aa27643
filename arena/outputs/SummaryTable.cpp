#include "outputs/SummaryTable.h"

#include "outputs/Encoders.h"
#include "outputs/Summary.h"

namespace torvasin::arena {

bool IsCsvSummary(const std::string& path) {
    const std::string suffix = ".csv";
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string SummaryTableHeader() {
    return "width,height,kinds,organisms,ticks,seed,kind,library,alive,died,moves,attacks,hits,"
           "gated,failed,mean_level\n";
}

std::string SummaryTableRows(const WorldSettings& settings, std::int64_t ticks, const World& world,
                             const std::vector<std::int64_t>& failedByKind,
                             const std::vector<std::string>& libraryOfKind) {
    const std::string run = std::to_string(settings.width) + "," + std::to_string(settings.height) +
                            "," + std::to_string(settings.kinds) + "," +
                            std::to_string(settings.perKind) + "," + std::to_string(ticks) + "," +
                            std::to_string(settings.seed) + ",";
    std::string rows;
    const std::vector<KindTotals> totals = Totals(world);
    for (std::size_t kind = 0; kind + 1 < totals.size(); ++kind) {  // the last is "all"
        const KindTotals& row = totals[kind];
        const std::string mean = MeanLevel(row);
        rows += run + row.name + "," + CsvField(libraryOfKind[kind]) + "," +
                std::to_string(row.alive) + "," + std::to_string(row.organisms - row.alive) + "," +
                std::to_string(row.moves) + "," + std::to_string(row.attacks) + "," +
                std::to_string(row.hits) + "," + std::to_string(row.gated) + "," +
                std::to_string(failedByKind[kind]) + "," + (mean == "-" ? "" : mean) + "\n";
    }
    return rows;
}

}  // namespace torvasin::arena
