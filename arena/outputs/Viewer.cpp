#include "Viewer.h"

#include <algorithm>

#include "Encoders.h"
#include "Palette.h"
#include "Picture.h"
#include "Summary.h"
#include "ViewerPage.h"

namespace torvasin::arena {
namespace {

// Flags of an organism in a frame.
constexpr std::uint8_t kAlive = 1;
constexpr std::uint8_t kMarked = 2;

template <typename Value, typename Format>
void List(std::ostream& out, const std::vector<Value>& values, Format format) {
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ",") << format(values[i]);
    out << ']';
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::int64_t ReplayStride(std::int64_t organisms, std::int64_t ticks) {
    const std::int64_t most = std::max<std::int64_t>(2, viewer::kFrameBudget / organisms);
    if (ticks <= most) return 1;
    return CeilDiv(ticks - 1, most - 1);
}

Replay::Replay(const World& world, std::int64_t ticks)
    : ticks_(ticks),
      stride_(ReplayStride(static_cast<std::int64_t>(world.Count()), ticks)),
      chartStride_(std::max<std::int64_t>(1, CeilDiv(ticks, viewer::kChartPoints))),
      organisms_(world.Count()),
      chartAlive_(static_cast<std::size_t>(world.Kinds())),
      chartLevel_(static_cast<std::size_t>(world.Kinds())) {
    frames_.reserve(organisms_ * (1 + 10 * static_cast<std::size_t>(CeilDiv(ticks, stride_) + 1)));
    for (std::size_t i = 0; i < organisms_; ++i) {
        frames_.push_back(static_cast<std::uint8_t>(world.At(i).kind));
    }
}

bool Replay::Keeps(std::int64_t tick) const { return (tick - 1) % stride_ == 0 || tick == ticks_; }

void Replay::AddTick(std::int64_t tick, const World& world, const std::vector<KindTick>& rows) {
    if ((tick - 1) % chartStride_ == 0 || tick == ticks_) {
        chartTicks_.push_back(tick);
        for (std::size_t kind = 0; kind < rows.size(); ++kind) {
            chartAlive_[kind].push_back(rows[kind].alive);
            chartLevel_[kind].push_back(MeanOf(rows[kind].levelSum, rows[kind].alive));
        }
    }
    if (!Keeps(tick)) return;
    frameTicks_.push_back(tick);
    std::vector<std::int64_t> alive;
    for (const KindTick& row : rows) alive.push_back(row.alive);
    frameAlive_.push_back(std::move(alive));

    // One column after another: they compress far better than records.
    const std::size_t start = frames_.size();
    frames_.resize(start + organisms_ * 10);
    std::uint8_t* x = frames_.data() + start;
    std::uint8_t* y = x + 2 * organisms_;
    std::uint8_t* red = y + 2 * organisms_;
    std::uint8_t* green = red + organisms_;
    std::uint8_t* blue = green + organisms_;
    std::uint8_t* glow = blue + organisms_;
    std::uint8_t* size = glow + organisms_;
    std::uint8_t* flags = size + organisms_;
    for (std::size_t i = 0; i < organisms_; ++i) {
        const OrganismState& state = world.At(i);
        x[2 * i] = static_cast<std::uint8_t>(state.x);
        x[2 * i + 1] = static_cast<std::uint8_t>(state.x >> 8);
        y[2 * i] = static_cast<std::uint8_t>(state.y);
        y[2 * i + 1] = static_cast<std::uint8_t>(state.y >> 8);
        const Colour colour = DotColour(state);
        red[i] = colour.red;
        green[i] = colour.green;
        blue[i] = colour.blue;
        glow[i] = state.glow;
        size[i] = static_cast<std::uint8_t>(std::clamp(state.size, 0, 85));
        flags[i] =
            static_cast<std::uint8_t>((state.alive ? kAlive : 0) | (state.mark != 0 ? kMarked : 0));
    }
}

void Replay::Write(std::ostream& out, const World& world, const std::string& heading,
                   const std::vector<std::string>& libraryOfKind) const {
    const std::int32_t step = ImageStep(world);
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    const auto text = [](const std::string& value) { return value == "-" ? "null" : value; };

    out << ViewerPageBefore();
    out << "{\"heading\":" << JsonString(heading) << ",\"width\":" << world.Width()
        << ",\"height\":" << world.Height() << ",\"ticks\":" << ticks_
        << ",\"organisms\":" << organisms_ << ",\"stride\":" << stride_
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
    out << ",\"chartAlive\":[";
    for (std::size_t kind = 0; kind < chartAlive_.size(); ++kind) {
        out << (kind == 0 ? "" : ",");
        List(out, chartAlive_[kind], number);
    }
    out << "],\"chartLevel\":[";
    for (std::size_t kind = 0; kind < chartLevel_.size(); ++kind) {
        out << (kind == 0 ? "" : ",");
        List(out, chartLevel_[kind], text);
    }
    out << "],\"frames\":\"";
    WriteDeflatedBase64(out, frames_);
    out << "\"}";
    out << ViewerPageAfter();
}

}  // namespace torvasin::arena
