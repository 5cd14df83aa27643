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

// The columns of a recorded tick, in order: name, bytes a value, signed,
// and the value. The page reads the first three from the run's data, so
// the two always agree.
struct Column {
    const char* name;
    int bytes;
    bool isSigned;
    std::int64_t (*value)(const World& world, const OrganismState& state);
};
const Column kColumns[] = {
    {"x", 2, false, [](const World&, const OrganismState& o) -> std::int64_t { return o.x; }},
    {"y", 2, false, [](const World&, const OrganismState& o) -> std::int64_t { return o.y; }},
    {"red", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return DotColour(o).red; }},
    {"green", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return DotColour(o).green; }},
    {"blue", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return DotColour(o).blue; }},
    {"coloured", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.coloured ? 1 : 0; }},
    {"glow", 1, false, [](const World&, const OrganismState& o) -> std::int64_t { return o.glow; }},
    {"putB", 4, true, [](const World&, const OrganismState& o) -> std::int64_t { return o.size; }},
    {"alive", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.alive ? 1 : 0; }},
    {"health", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.health; }},
    {"energy", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.energy; }},
    {"charge", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.charge; }},
    {"level", 1, false,
     [](const World& w, const OrganismState& o) -> std::int64_t { return w.Level(o.x, o.y); }},
    {"shield", 1, false,
     [](const World&, const OrganismState& o) -> std::int64_t { return o.shield; }},
    {"mark", 4, true, [](const World&, const OrganismState& o) -> std::int64_t { return o.mark; }},
};

template <typename Value, typename Format>
void List(std::ostream& out, const std::vector<Value>& values, Format format) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ",") << format(values[i]);
    out << ']';
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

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

std::size_t viewer::FrameBytesPerOrganism() {
    std::size_t bytes = 0;
    for (const Column& column : kColumns) bytes += static_cast<std::size_t>(column.bytes);
    return bytes;
}

PageRecording::PageRecording(const World& world, std::int64_t ticks)
    : ticks_(ticks),
      stride_(PageStride(static_cast<std::int64_t>(world.Count()), ticks)),
      chartStride_(std::max<std::int64_t>(1, CeilDiv(ticks, viewer::kChartPoints))),
      organisms_(world.Count()),
      chart_(kSeriesCount,
             std::vector<std::vector<Value>>(static_cast<std::size_t>(world.Kinds()))) {
    frames_.reserve(organisms_ * (1 + viewer::FrameBytesPerOrganism() *
                                          static_cast<std::size_t>(CeilDiv(ticks, stride_) + 1)));
    for (std::size_t i = 0; i < organisms_; ++i) {
        frames_.push_back(static_cast<std::uint8_t>(world.At(i).kind));
    }
}

bool PageRecording::Keeps(std::int64_t tick) const {
    return (tick - 1) % stride_ == 0 || tick == ticks_;
}

void PageRecording::AddTick(std::int64_t tick, const World& world,
                            const std::vector<KindTick>& rows) {
    if ((tick - 1) % chartStride_ == 0 || tick == ticks_) {
        chartTicks_.push_back(tick);
        for (std::size_t series = 0; series < kSeriesCount; ++series) {
            for (std::size_t kind = 0; kind < rows.size(); ++kind) {
                chart_[series][kind].push_back(kSeries[series].value(rows[kind]));
            }
        }
    }
    if (!Keeps(tick)) return;
    frameTicks_.push_back(tick);
    std::vector<std::int64_t> alive;
    for (const KindTick& row : rows) alive.push_back(row.alive);
    frameAlive_.push_back(std::move(alive));

    // One column after another (kColumns): they compress far better than
    // records. Each value little-endian.
    const std::size_t start = frames_.size();
    frames_.resize(start + organisms_ * viewer::FrameBytesPerOrganism());
    std::uint8_t* at = frames_.data() + start;
    for (const Column& column : kColumns) {
        for (std::size_t i = 0; i < organisms_; ++i) {
            // Two's complement for the signed ones: the low bytes of the value.
            const auto value = static_cast<std::uint64_t>(column.value(world, world.At(i)));
            for (int b = 0; b < column.bytes; ++b) {
                *at++ = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
    }
}

void PageRecording::Write(std::ostream& out, const World& world, const std::string& heading,
                          const std::vector<std::string>& libraryOfKind,
                          const std::string& command) const {
    const std::int32_t step = ImageStep(world);
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    const auto text = [](const Value& value) { return value.value_or("null"); };

    out << ViewerPageBefore();
    out << "{\"heading\":" << JsonString(heading) << ",\"command\":" << JsonString(command)
        << ",\"width\":" << world.Width() << ",\"height\":" << world.Height()
        << ",\"ticks\":" << ticks_ << ",\"organisms\":" << organisms_ << ",\"stride\":" << stride_
        << ",\"frameBudget\":" << viewer::kFrameBudget << ",\"kinds\":[";
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        const std::int64_t count = std::count_if(
            frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(organisms_),
            [kind](std::uint8_t k) { return k == kind; });
        out << (kind == 0 ? "" : ",") << "{\"name\":" << JsonString(KindName(kind))
            << ",\"colour\":" << JsonString(HexColour(KindColour(kind)))
            << ",\"library\":" << JsonString(libraryOfKind[static_cast<std::size_t>(kind)])
            << ",\"organisms\":" << count << '}';
    }
    out << "],\"columns\":[";
    for (const Column& column : kColumns) {
        out << (&column == kColumns ? "" : ",") << "{\"name\":\"" << column.name
            << "\",\"bytes\":" << column.bytes << (column.isSigned ? ",\"signed\":true" : "")
            << '}';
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
    WriteDeflatedBase64(out, frames_);
    out << "\"}";
    out << ViewerPageAfter();
}

namespace {

class Writer final : public OutputWriter {
public:
    Span Shows() const override { return Span::kFirstRun; }
    bool NeedsKindRows() const override { return true; }
    void Begin(const RunView& run) override {
        recording_ = std::make_unique<PageRecording>(run.world, run.ticks);
    }
    void Tick(std::ostream&, const RunView& run) override {
        recording_->AddTick(run.tick, run.world, *run.kindRows);
    }
    void End(std::ostream& out, const RunView& run) override {
        recording_->Write(out, run.world, run.heading, run.libraryOfKind, run.command);
        recording_.reset();
    }

private:
    std::unique_ptr<PageRecording> recording_;
};

}  // namespace

std::unique_ptr<OutputWriter> PageWriter() { return std::make_unique<Writer>(); }

}  // namespace torvasin::arena
