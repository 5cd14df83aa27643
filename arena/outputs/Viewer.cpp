/*
 * Records runs tick by tick and writes them as JSON between the two halves of the viewer page. A
 * PageRecording encodes the start of its run when constructed, AddTick then gathers chart points
 * and frames, each thinned by a stride of its own, and WriteRun puts out the run's data after the
 * last tick. The writer at the end makes one recording per run and shares the frame budget among
 * the runs in the page.
 */
#include "outputs/Viewer.h"

#include <algorithm>

#include "outputs/Encoders.h"
#include "outputs/MapImages.h"
#include "outputs/Palette.h"
#include "outputs/Summary.h"
#include "outputs/ViewerPage.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

template <typename Value, typename Format>
void List(std::ostream& out, const std::vector<Value>& values, Format format) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ",") << format(values[i]);
    out << ']';
}

// Rounds up, for a that is not negative and b above 0: 11 by 4 gives 3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

// The stride that keeps the frames within the budget, counted in organisms times frames; organisms
// must be above 0. The first and the last tick are both kept, so the gaps are one fewer than the
// frames: 12 ticks with room for 5 frames give 11 by 4, rounded up to 3, and ticks 1, 4, 7, 10 and
// 12. Room for at least 2 keeps the divisor above 0, even where the budget is exceeded.
std::int64_t PageStride(std::int64_t organisms, std::int64_t ticks) {
    const std::int64_t most = std::max<std::int64_t>(2, viewer::kFrameBudget / organisms);
    if (ticks <= most) return 1;
    return CeilDiv(ticks - 1, most - 1);
}

namespace {

// The chart's series, in the page's order, as the data names them: each a
// value per kind and chart point, taken from that tick's row.
// A value, or none (a mean when nobody is alive).
using Value = std::optional<std::string>;
struct Series {
    const char* field;
    Value (*value)(const KindTick& row);
};
// The position of an entry is also its index in a recording's chart_, which AddTick fills and
// WriteRun writes under the entry's field.
const Series kSeries[] = {
    {"chartAlive", [](const KindTick& row) -> Value { return std::to_string(row.alive); }},
    {"chartLevel", [](const KindTick& row) { return Mean(row.levelSum, row.alive); }},
    {"chartHealth", [](const KindTick& row) { return Mean(row.healthSum, row.alive); }},
    {"chartEnergy", [](const KindTick& row) { return Mean(row.energySum, row.alive); }},
    {"chartCharge", [](const KindTick& row) { return Mean(row.chargeSum, row.alive); }},
    {"chartMoves", [](const KindTick& row) -> Value { return std::to_string(row.moves); }},
    {"chartAttacks", [](const KindTick& row) -> Value { return std::to_string(row.attacks); }},
    {"chartHits", [](const KindTick& row) -> Value { return std::to_string(row.hits); }},
    {"chartGated", [](const KindTick& row) -> Value { return std::to_string(row.gated); }},
    {"chartFailed", [](const KindTick& row) -> Value { return std::to_string(row.failed); }},
};
constexpr std::size_t kSeriesCount = sizeof kSeries / sizeof kSeries[0];

}  // namespace

// Each run in the page should have room for the two frames that PageStride grants at least, hence
// the 2. One run is in the page even when it alone exceeds the budget.
std::int64_t PageRuns(std::int64_t organisms, std::int64_t runs) {
    return std::max<std::int64_t>(
        1, std::min({runs, viewer::kPageRuns, viewer::kFrameBudget / (2 * organisms)}));
}

// One tick as a JSON object, with the same fields as the chart in the page, each an array by kind.
// The values are numbers already written out, so they go in without quotes, and a missing mean
// becomes null.
void viewer::WriteChartPoint(std::ostream& out, std::int64_t tick,
                             const std::vector<KindTick>& rows) {
    out << "{\"tick\":" << tick;
    for (const Series& series : kSeries) {
        out << ",\"" << series.field << "\":[";
        for (std::size_t kind = 0; kind < rows.size(); ++kind) {
            out << (kind == 0 ? "" : ",") << series.value(rows[kind]).value_or("null");
        }
        out << ']';
    }
    out << '}';
}

// The same rule as AddTick applies to the chart, and the two must stay alike. With 11 ticks and
// room for 4 points the stride is 3, which keeps 1, 4, 7 and 10; the last tick, 11, is added, so
// there can be one point more than kChartPoints.
bool viewer::ChartKeeps(std::int64_t tick, std::int64_t ticks) {
    const std::int64_t stride = std::max<std::int64_t>(1, CeilDiv(ticks, viewer::kChartPoints));
    return (tick - 1) % stride == 0 || tick == ticks;
}

PageRecording::PageRecording(const World& world, std::int64_t ticks, std::int64_t runsInPage)
    : ticks_(ticks),
      runsInPage_(runsInPage),
      stride_(PageStride(static_cast<std::int64_t>(world.Count()) * runsInPage, ticks)),
      chartStride_(std::max<std::int64_t>(1, CeilDiv(ticks, viewer::kChartPoints))),
      organisms_(world.Count()),
      kindCounts_(static_cast<std::size_t>(world.Kinds())),
      encoder_(world),
      chart_(kSeriesCount,
             std::vector<std::vector<Value>>(static_cast<std::size_t>(world.Kinds()))) {
    for (std::size_t i = 0; i < organisms_; ++i)
        ++kindCounts_[static_cast<std::size_t>(world.At(i).kind)];
    // The start goes into the frame stream before any tick, as what AddTick encodes follows it
    // there.
    encoder_.Start(world, Sink());
}

// The sink holds a pointer to this recording, so it must not be used after the recording is gone
// or has moved.
FrameSink PageRecording::Sink() {
    return [this](const std::uint8_t* bytes, std::size_t size) { frames_.Add(bytes, size); };
}

bool PageRecording::Keeps(std::int64_t tick) const {
    return (tick - 1) % stride_ == 0 || tick == ticks_;
}

// Expects each tick once, in ascending order from 1: the lists only grow at their ends, and the
// values at one index of chartTicks_ and chart_, or of frameTicks_ and frameAlive_, belong
// together.
void PageRecording::AddTick(std::int64_t tick, const World& world,
                            const std::vector<KindTick>& rows,
                            const std::vector<TurnStart>* starts) {
    if ((tick - 1) % chartStride_ == 0 || tick == ticks_) {
        chartTicks_.push_back(tick);
        for (std::size_t series = 0; series < kSeriesCount; ++series) {
            for (std::size_t kind = 0; kind < rows.size(); ++kind) {
                chart_[series][kind].push_back(kSeries[series].value(rows[kind]));
            }
        }
    }
    // The chart comes first because its stride differs from that of the frames: a tick may give a
    // chart point without a frame.
    if (!Keeps(tick)) return;
    frameTicks_.push_back(tick);
    std::vector<std::int64_t> alive;
    for (const KindTick& row : rows) alive.push_back(row.alive);
    frameAlive_.push_back(std::move(alive));

    encoder_.Add(tick, world, starts, Sink());
}

void PageRecording::Write(std::ostream& out, const World& world, const std::string& heading,
                          const std::vector<std::string>& libraryOfKind,
                          const PageCommand& command) {
    WritePageStart(out);
    WriteRun(out, world, heading, libraryOfKind, command);
    WritePageEnd(out, 1);
}

// Opens the list of runs that WritePageEnd closes. Between the two come the runs, with a separator
// between neighbours; any other order breaks the JSON.
void PageRecording::WritePageStart(std::ostream& out) {
    out << ViewerPageBefore() << "{\"runs\":[";
}
void PageRecording::WriteRunSeparator(std::ostream& out) { out << ','; }
void PageRecording::WritePageEnd(std::ostream& out, std::int64_t batchRuns) {
    out << "],\"batchRuns\":" << batchRuns << '}' << ViewerPageAfter();
}

void PageRecording::WriteRun(std::ostream& out, const World& world, const std::string& heading,
                             const std::vector<std::string>& libraryOfKind,
                             const PageCommand& command) {
    // The levels at most kImageSide pixels a side; in a page of many runs,
    // each run's image shrinks with the square root of their number, to
    // 256 pixels at least.
    std::int32_t side = kImageSide;
    // Halves the side until the images of all runs together have no more pixels than one full
    // image, or until 256 is reached: for 5 runs a half leaves room for 4 only, a quarter for 16.
    while (side > 256 && std::int64_t{kImageSide / side} * (kImageSide / side) < runsInPage_) {
        side /= 2;
    }
    const std::int32_t longestSide = std::max(world.Width(), world.Height());
    // Cells per image pixel, rounded up so that the longer side fits: 3000 cells on 1024 pixels
    // need a step of 3. It is never finer than ImageStep allows.
    const std::int32_t step = std::max(ImageStep(world), (longestSide + side - 1) / side);
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    const auto text = [](const Value& value) { return value.value_or("null"); };

    out << "{\"heading\":" << JsonString(heading) << ",\"command\":" << JsonString(command.command)
        << ",\"folder\":" << JsonString(command.folder)
        << ",\"shell\":" << JsonString(command.shell) << ",\"width\":" << world.Width()
        << ",\"height\":" << world.Height() << ",\"ticks\":" << ticks_
        << ",\"organisms\":" << organisms_ << ",\"stride\":" << stride_
        << ",\"frameBudget\":" << viewer::kFrameBudget / runsInPage_
        << ",\"densityFloor\":" << kDensityFloor << ",\"deathsAlpha\":" << kDeathsAlpha
        << ",\"densityPixels\":" << kDensityPixels << ",\"kinds\":[";
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        const std::int64_t count = kindCounts_[static_cast<std::size_t>(kind)];
        out << (kind == 0 ? "" : ",") << "{\"name\":" << JsonString(KindName(kind))
            << ",\"colour\":" << JsonString(HexColour(PageKindColour(kind)))
            << ",\"library\":" << JsonString(libraryOfKind[static_cast<std::size_t>(kind)])
            << ",\"organisms\":" << count << '}';
    }
    out << "],\"columns\":[";
    for (const FrameColumn& column : FrameColumns()) {
        // The comma depends on comparing addresses, so FrameColumns must return the same stored
        // array at every call.
        out << (&column == FrameColumns().data() ? "" : ",") << "{\"name\":\"" << column.name
            << "\",\"bytes\":" << column.bytes << (column.isSigned ? ",\"signed\":true" : "")
            << (column.from.empty() ? "" : ",\"from\":\"" + column.from + '"') << '}';
    }
    out << "],\"levelStep\":" << step << ",\"levels\":\"" << Base64(LevelsPng(world, step))
        << "\",\"frameTicks\":";
    List(out, frameTicks_, number);
    out << ",\"frameAlive\":[";
    for (std::size_t i = 0; i < frameAlive_.size(); ++i) {
        out << (i == 0 ? "" : ",");
        List(out, frameAlive_[i], number);
    }
    out << "],\"chartTicks\":";
    List(out, chartTicks_, number);
    for (std::size_t series = 0; series < kSeriesCount; ++series) {
        out << ",\"" << kSeries[series].field << "\":[";
        for (std::size_t kind = 0; kind < chart_[series].size(); ++kind) {
            out << (kind == 0 ? "" : ",");
            List(out, chart_[series][kind], text);
        }
        out << ']';
    }
    out << ",\"frames\":\"";
    WriteBase64(out, frames_.Finish());
    out << "\"}";
}

namespace {

// Holds one recording at a time: Begin makes it, Tick feeds it, and End writes it and lets it go
// before the next run.
class Writer final : public OutputWriter {
public:
    Writer(std::int64_t organisms, std::int64_t runs)
        : runs_(runs), pageRuns_(PageRuns(organisms, runs)) {}
    Span Shows() const override { return Span::kFirstRun; }
    std::int64_t FirstRuns() const override { return pageRuns_; }
    // Tick dereferences the rows of the kinds without a check, so this must stay true.
    bool NeedsKindRows() const override { return true; }
    bool NeedsTurnStarts() const override { return true; }
    void Header(std::ostream& out) override { PageRecording::WritePageStart(out); }
    void Begin(const RunView& run) override {
        // Passes the number of runs in the page, not in the batch, because only those share the
        // frame budget and the image size.
        recording_ = std::make_unique<PageRecording>(run.world, run.ticks, pageRuns_);
    }
    void Tick(std::ostream&, const RunView& run) override {
        recording_->AddTick(run.tick, run.world, *run.kindRows, run.turnStarts);
    }
    // Each run's data in run order, a worker's too: the runs after the
    // first start with the separator, so that the batch's page is its
    // workers' files one after the other.
    void End(std::ostream& out, const RunView& run) override {
        if (run.run > 1) PageRecording::WriteRunSeparator(out);
        recording_->WriteRun(out, run.world, run.heading, run.libraryOfKind,
                             PageCommand{run.command, run.commandFolder, run.commandShell});
        recording_.reset();
    }
    void EndBatch(std::ostream& out, const BatchView&) override {
        // The count is that of the whole batch, which can be larger than the number of runs in the
        // page.
        PageRecording::WritePageEnd(out, runs_);
    }

private:
    std::int64_t runs_;
    std::int64_t pageRuns_;
    std::unique_ptr<PageRecording> recording_;
};

}  // namespace

std::unique_ptr<OutputWriter> PageWriter(std::int64_t organisms, std::int64_t runs) {
    return std::make_unique<Writer>(organisms, runs);
}

}  // namespace torvasin::arena
