/*
 * Writes a CSV table with a row for each kind of each run. WriteSummaryTableHeader and
 * WriteSummaryTableRows each build a RowWriter over the same kColumns, and the Writer class passes
 * the run loop's calls on to them: the header once, the rows at the end of each run. It has no
 * fields, so nothing carries over between runs.
 */
#include "outputs/SummaryTable.h"

#include "outputs/Encoders.h"
#include "outputs/Rows.h"
#include "outputs/Summary.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// The order is that of the Number, Text and Value calls in WriteSummaryTableRows; a column added
// here needs its value at the same place there.
constexpr const char* kColumns[] = {"width", "height",  "kinds",  "organisms", "ticks", "seed",
                                    "kind",  "library", "alive",  "died",      "moves", "attacks",
                                    "hits",  "gated",   "failed", "mean_level"};

class Writer final : public OutputWriter {
public:
    Span Shows() const override { return Span::kEveryRun; }
    void Header(std::ostream& out) override { WriteSummaryTableHeader(out); }
    void Interrupted(std::ostream& out, std::int64_t finished, std::int64_t runs) override {
        WriteInterrupted(out, RowFormat::kCsv, finished, runs, "runs");
    }
    void End(std::ostream& out, const RunView& run) override {
        WriteSummaryTableRows(out, run.settings, run.ticks, run.world, run.failedByKind,
                              run.libraryOfKind);
    }
};

}  // namespace

void WriteSummaryTableHeader(std::ostream& out) {
    RowWriter(RowFormat::kCsv, kColumns).WriteHeader(out);
}

void WriteSummaryTableRows(std::ostream& out, const WorldSettings& settings, std::int64_t ticks,
                           const World& world, const std::vector<std::int64_t>& failedByKind,
                           const std::vector<std::string>& libraryOfKind) {
    RowWriter rows(RowFormat::kCsv, kColumns);
    const std::vector<KindTotals> totals = Totals(world);
    // Adding 1 on the left keeps an empty list from wrapping size() - 1 round. failedByKind and
    // libraryOfKind are indexed unchecked and need an entry per kind.
    for (std::size_t kind = 0; kind + 1 < totals.size(); ++kind) {  // the last is "all"
        const KindTotals& row = totals[kind];
        rows.Number(std::int64_t{settings.width}).Number(std::int64_t{settings.height});
        rows.Number(std::int64_t{settings.kinds}).Number(std::int64_t{settings.perKind});
        rows.Number(ticks).Number(settings.seed);
        rows.Text(row.name).Text(libraryOfKind[kind]);
        // The dead are derived: 50 organisms with 12 alive give 38.
        rows.Number(row.alive).Number(row.organisms - row.alive);
        rows.Number(row.moves).Number(row.attacks).Number(row.hits).Number(row.gated);
        rows.Number(failedByKind[kind]).Value(Mean(row.levelSum, row.alive));
        rows.End();
    }
    rows.WriteTo(out);
}

std::unique_ptr<OutputWriter> SummaryTableWriter() { return std::make_unique<Writer>(); }

}  // namespace torvasin::arena
