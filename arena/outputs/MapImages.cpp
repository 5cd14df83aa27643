/*
 * Builds palette images of the grid by reducing each block of step x step cells to one palette
 * index. Each image function works out its size by rounding up, fills its palette in the order
 * that its index formula expects, and hands finished rows to PalettePng. A row is one PNG filter
 * byte followed by one index per pixel. The density and death images first gather organisms into
 * pixels through PixelOf and share IndexedPng for the rows. The step must be at least 1, since
 * every size is divided by it.
 */
#include "outputs/MapImages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "outputs/Encoders.h"
#include "outputs/Palette.h"

namespace torvasin::arena {
namespace {

// The visit map's scale: steps 1, 2-3, 4-7, ... give shades 1, 2, 3, ...
constexpr int kShades = 33;
// Counts the binary digits of steps, so 0 gives 0 and 5 (101 in binary) gives 3. A 32-bit count
// gives 32 at most, which is kShades - 1.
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
    // Rounds up, so that a last, partly filled pixel covers the remaining cells: 10 cells at step
    // 4 give 3 pixels, the last one 2 cells wide.
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<Colour> palette;
    // One entry for each value of a byte, so that a pixel's index is its level and needs no
    // lookup.
    for (int level = 0; level < 256; ++level) {
        palette.push_back(LevelColour(static_cast<std::uint8_t>(level)));
    }
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        // The sums of a row of pixels, their cells row by row.
        std::fill(sums.begin(), sums.end(), 0u);
        const std::int32_t bottom = std::min(world.Height(), (y + 1) * step);
        for (std::int32_t cy = y * step; cy < bottom; ++cy) {
            for (std::int32_t cx = 0; cx < world.Width(); ++cx) {
                sums[static_cast<std::size_t>(cx / step)] += world.Level(cx, cy);
            }
        }
        // The Sub filter: each byte is the difference from the one on its
        // left, small on gentle hills, so that the rows compress well.
        rows.push_back(1);
        // PNG takes the byte before a row's first pixel as 0, so this starts afresh on each row.
        std::uint8_t left = 0;
        const auto tall = static_cast<std::uint32_t>(bottom - y * step);
        for (std::int32_t x = 0; x < width; ++x) {
            const auto wide =
                static_cast<std::uint32_t>(std::min(world.Width(), (x + 1) * step) - x * step);
            // Pixels on the right and bottom edges may cover fewer cells than step x step, so the
            // mean divides by the cells really summed. Adding half of them first rounds half up: a
            // sum of 7 over 2 cells gives (7 + 1) / 2 = 4.
            const std::uint32_t cells = wide * tall;
            const auto level =
                static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + cells / 2) / cells);
            // The difference wraps modulo 256, as the filter expects: level 3 after level 5 is
            // stored as 254, and a decoder adding 5 gets 3 again.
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
        // The order of these loops fixes the index formula below. A PNG palette holds at most 256
        // entries, and 32 shades a kind use 1 + 32 * kinds of them, so more shades leave room for
        // fewer kinds.
        for (int shade = 1; shade < kShades; ++shade) {
            palette.push_back(KindColour(kind));
            // Runs evenly from 70 at shade 1 to 255 at shade 32; shade 17 gives 70 + 185 * 16 / 31
            // = 165.
            alpha.push_back(static_cast<std::uint8_t>(70 + 185 * (shade - 1) / (kShades - 2)));
        }
    }
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    const auto columns = static_cast<std::size_t>(world.Width());
    for (std::int32_t y = 0; y < height; ++y) {
        // Filter type 0: the indices follow as they are, since differences between palette indices
        // of separate kinds mean nothing.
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
                    // Strictly more, so that on a tie the first cell in reading order keeps the
                    // pixel, and a block without steps stays at 0.
                    if (visits.steps[cell] > most) {
                        most = visits.steps[cell];
                        kind = visits.lastKind[cell];
                    }
                }
            }
            const int shade = std::min(Shade(most), kShades - 1);
            // Kind 1 at shade 3 is entry 1 + 1 * 32 + 3 - 1 = 35.
            rows.push_back(
                shade == 0 ? 0 : static_cast<std::uint8_t>(1 + kind * (kShades - 1) + shade - 1));
        }
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, alpha, rows);
}

std::int32_t ImageStep(const World& world) {
    // The longer side decides for both, which keeps the proportions: 2048 cells give step 1, 2049
    // give step 2.
    const std::int32_t longest = std::max(world.Width(), world.Height());
    return (longest + kImageSide - 1) / kImageSide;
}

std::uint8_t DensityAlpha(std::int64_t count, std::int64_t capacity) {
    if (count <= 0) return 0;
    // Past this test count is at least 1 and capacity at least 2, so the logarithm divided by
    // below is never 0. With a capacity of 16, a count of 2 gives a share of 0.25 and an opacity
    // of 210 + 11 = 221.
    if (count >= capacity) return 255;
    // kDensityFloor at one, 255 at capacity, evenly between on a log scale.
    const double share =
        std::log(static_cast<double>(count)) / std::log(static_cast<double>(capacity));
    return static_cast<std::uint8_t>(kDensityFloor + std::lround((255 - kDensityFloor) * share));
}

std::int32_t DensityStep(std::int64_t cells, std::int64_t living) {
    // Avoids a division by zero when nothing lives. Otherwise 1000 living on 1000000 cells give
    // the square root of 333.3, cut to 18.
    if (living <= 0) return 1;
    return std::max<std::int32_t>(
        1, static_cast<std::int32_t>(
               std::sqrt(static_cast<double>(cells) / static_cast<double>(living) / 3.0)));
}

namespace {

// An image of a pixel per step x step cells, from a pixel's palette index.
std::vector<std::uint8_t> IndexedPng(const World& world, std::int32_t step,
                                     const std::vector<Colour>& palette,
                                     const std::vector<std::uint8_t>& alpha,
                                     const std::vector<std::uint8_t>& pixels) {
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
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

// The index of the organism's pixel, row by row. The width is in pixels and must come from the
// same step: x 7, y 5 at step 4 and width 3 give 1 * 3 + 1 = 4.
std::size_t PixelOf(const OrganismState& state, std::int32_t step, std::int32_t width) {
    return static_cast<std::size_t>(state.y / step) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(state.x / step);
}

}  // namespace

int DensityKind(const std::uint32_t* counts, int kinds, std::int64_t x, std::int64_t y) {
    std::uint32_t most = 0;
    int tied = 0;
    for (int kind = 0; kind < kinds; ++kind) {
        if (counts[kind] > most) {
            most = counts[kind];
            tied = 1;
        } else if (counts[kind] == most && most != 0) {
            ++tied;
        }
    }
    // Must come before the modulo, as tied is still 0 here.
    if (most == 0) return -1;
    std::int64_t pick = (x + y) % tied;
    for (int kind = 0; kind < kinds; ++kind) {
        // The countdown moves only on tied kinds. Counts of 3, 0, 3 at x + y = 1 give a pick of 1,
        // which passes over kind 0 and returns kind 2.
        if (counts[kind] == most && pick-- == 0) return kind;
    }
    return -1;
}

std::vector<std::uint8_t> DensityPng(const World& world, std::int32_t step) {
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    const std::int64_t capacity = std::int64_t{step} * step;
    std::vector<Colour> palette = {{255, 255, 255}};
    std::vector<std::uint8_t> alpha = {0};
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        for (int shade = 1; shade <= kDensityShades; ++shade) {
            palette.push_back(KindColour(kind));
            alpha.push_back(static_cast<std::uint8_t>(
                kDensityFloor + (255 - kDensityFloor) * (shade - 1) / (kDensityShades - 1)));
        }
    }
    const auto kinds = static_cast<std::size_t>(world.Kinds());
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The counts of all kinds for one pixel lie side by side, so that DensityKind can read them
    // through a plain pointer.
    std::vector<std::uint32_t> counts(count * kinds);
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (state.alive)
            ++counts[PixelOf(state, step, width) * kinds + static_cast<std::size_t>(state.kind)];
    }
    std::vector<std::uint8_t> pixels(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::uint32_t* here = counts.data() + p * kinds;
        const std::int64_t x = static_cast<std::int64_t>(p % static_cast<std::size_t>(width));
        const std::int64_t y = static_cast<std::int64_t>(p / static_cast<std::size_t>(width));
        const int kind = DensityKind(here, world.Kinds(), x, y);
        // The pixel keeps its initial 0, the transparent entry.
        if (kind < 0) continue;
        std::int64_t total = 0;
        for (std::size_t k = 0; k < kinds; ++k) total += here[k];
        // The opacity comes from the total of all kinds, the colour from the winning kind alone.
        // As total is at least 1 here, the opacity is at least kDensityFloor and the shade runs
        // from 1 to 63: an opacity of 221 gives 1 + 11 * 62 / 45 = 16.
        const int shade = 1 + (DensityAlpha(total, capacity) - kDensityFloor) *
                                  (kDensityShades - 1) / (255 - kDensityFloor);
        pixels[p] = static_cast<std::uint8_t>(1 + kind * kDensityShades + shade - 1);
    }
    return IndexedPng(world, step, palette, alpha, pixels);
}

std::vector<std::uint8_t> DeathsPng(const World& world, std::int32_t step) {
    std::vector<Colour> palette = {{255, 255, 255}};
    std::vector<std::uint8_t> alpha = {0};
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        palette.push_back(KindColour(kind));
        alpha.push_back(kDeathsAlpha);
    }
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Per pixel and kind, the dead there (saturating).
    std::vector<std::array<std::uint8_t, kMaxKinds>> dead(count);
    bool any = false;
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (state.alive) continue;
        std::uint8_t& n = dead[PixelOf(state, step, width)][static_cast<std::size_t>(state.kind)];
        // Stops at 255 instead of wrapping to 0, which would make the most crowded pixel look
        // empty. Kinds that both reach 255 count as tied.
        if (n < 255) ++n;
        any = true;
    }
    std::vector<std::uint8_t> pixels(count);
    if (any) {
        for (std::size_t p = 0; p < count; ++p) {
            int most = 0;
            for (int kind = 0; kind < world.Kinds(); ++kind) {
                const int n = dead[p][static_cast<std::size_t>(kind)];
                // A tie goes to the lowest kind, not by place as in DensityKind.
                if (n > most) {
                    most = n;
                    pixels[p] = static_cast<std::uint8_t>(1 + kind);
                }
            }
        }
    }
    return IndexedPng(world, step, palette, alpha, pixels);
}

}  // namespace torvasin::arena
