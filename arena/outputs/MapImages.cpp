#include "outputs/MapImages.h"

#include <algorithm>

#include "outputs/Encoders.h"
#include "outputs/Palette.h"

namespace torvasin::arena {
namespace {

// The visit map's scale: steps 1, 2-3, 4-7, ... give shades 1, 2, 3, ...
constexpr int kShades = 33;
int Shade(std::uint32_t steps) {
    int shade = 0;
    while (steps != 0) {
        ++shade;
        steps >>= 1;
    }
    return shade;
}

}  // namespace

std::vector<std::uint8_t> LevelsPng(const World& world, std::int32_t step) {
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<Colour> palette;
    for (int level = 0; level < 256; ++level) {
        palette.push_back(LevelColour(static_cast<std::uint8_t>(level)));
    }
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    // The Sub filter: each byte is the difference from the one on its left,
    // small on gentle hills, so that the rows compress well.
    for (std::int32_t y = 0; y < height; ++y) {
        rows.push_back(1);
        std::uint8_t left = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t level = world.Level(x * step, y * step);
            rows.push_back(static_cast<std::uint8_t>(level - left));
            left = level;
        }
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, {}, rows);
}

std::vector<std::uint8_t> VisitsPng(const World& world, const VisitMap& visits, std::int32_t step) {
    // Entry 0 is transparent; then kShades - 1 shades for each kind.
    std::vector<Colour> palette = {{255, 255, 255}};
    std::vector<std::uint8_t> alpha = {0};
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        for (int shade = 1; shade < kShades; ++shade) {
            palette.push_back(KindColour(kind));
            alpha.push_back(static_cast<std::uint8_t>(70 + 185 * (shade - 1) / (kShades - 2)));
        }
    }
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    const auto columns = static_cast<std::size_t>(world.Width());
    for (std::int32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (std::int32_t x = 0; x < width; ++x) {
            // A pixel of several cells shows the one with the most steps.
            std::uint32_t most = 0;
            std::uint8_t kind = 0;
            for (std::int32_t cy = y * step; cy < std::min(world.Height(), (y + 1) * step); ++cy) {
                for (std::int32_t cx = x * step; cx < std::min(world.Width(), (x + 1) * step);
                     ++cx) {
                    const std::size_t cell =
                        static_cast<std::size_t>(cy) * columns + static_cast<std::size_t>(cx);
                    if (visits.steps[cell] > most) {
                        most = visits.steps[cell];
                        kind = visits.lastKind[cell];
                    }
                }
            }
            const int shade = std::min(Shade(most), kShades - 1);
            rows.push_back(
                shade == 0 ? 0 : static_cast<std::uint8_t>(1 + kind * (kShades - 1) + shade - 1));
        }
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, alpha, rows);
}

std::int32_t ImageStep(const World& world) {
    const std::int32_t longest = std::max(world.Width(), world.Height());
    return (longest + kImageSide - 1) / kImageSide;
}

std::vector<std::uint8_t> OrganismsPng(const World& world, std::int32_t step) {
    std::vector<Colour> palette = {{255, 255, 255}};
    std::vector<std::uint8_t> alpha = {0};
    for (const bool alive : {true, false}) {
        for (int kind = 0; kind < world.Kinds(); ++kind) {
            palette.push_back(KindColour(kind));
            alpha.push_back(alive ? 255 : 110);
        }
    }
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    for (const bool alive : {false, true}) {  // the living over the dead
        for (std::size_t i = 0; i < world.Count(); ++i) {
            const OrganismState& state = world.At(i);
            if (state.alive != alive) continue;
            pixels[static_cast<std::size_t>(state.y / step) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(state.x / step)] =
                static_cast<std::uint8_t>(1 + state.kind + (alive ? 0 : world.Kinds()));
        }
    }
    std::vector<std::uint8_t> rows;
    rows.reserve(pixels.size() + static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width;
        rows.insert(rows.end(), row, row + width);
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, alpha, rows);
}

}  // namespace torvasin::arena
