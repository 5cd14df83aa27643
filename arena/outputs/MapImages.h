// The grid's images, as PNG with palette colours, that the picture and the
// viewer page embed: the levels, the cells the organisms stepped into, and,
// where a pixel holds more than one cell, the organisms as a density per
// kind and the dead as a faint layer of their own.
#ifndef TORVASIN_ARENA_MAPIMAGES_H
#define TORVASIN_ARENA_MAPIMAGES_H

#include <cstdint>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// The levels as a PNG image with palette colours: one pixel per cell, or,
// box-filtered, per step x step cells, each pixel the mean of the levels of
// the cells it covers (rounded half up), so that no hill is lost between
// the cells a sample would pick.
std::vector<std::uint8_t> LevelsPng(const World& world, std::int32_t step = 1);

// The visit map as a PNG image, one pixel per cell or per step x step
// cells: transparent where no organism stepped, else the colour of the kind
// that stepped there last, more opaque the more steps (on a scale of powers
// of two).
std::vector<std::uint8_t> VisitsPng(const World& world, const VisitMap& visits,
                                    std::int32_t step = 1);

// The living organisms as an image of a pixel per step x step cells: the
// colour of the kind with the most organisms there (a tie goes to one of
// the tied kinds by the pixel's place, so that mixed land shows each), its
// opacity from how many organisms of every kind live there (DensityAlpha,
// in kDensityShades steps); transparent where none lives. Palette entry
// 1 + kind * kDensityShades + shade - 1 is that kind at that shade.
inline constexpr int kDensityShades = 63;
std::vector<std::uint8_t> DensityPng(const World& world, std::int32_t step);

// The kind a pixel takes from the counts of each kind there: the most, a
// tie broken by place (the tied kinds in kind order, the (x + y)-th of
// them, modulo their number); -1 when none lives there. The page draws its
// densities by the same rule.
int DensityKind(const std::uint32_t* counts, int kinds, std::int64_t x, std::int64_t y);

// The dead, a pixel per step x step cells: faint, in the colour of the kind
// of most of those that died there; transparent elsewhere.
std::vector<std::uint8_t> DeathsPng(const World& world, std::int32_t step);

// The opacity, 0 to 255, of a pixel that holds count organisms and covers
// capacity cells: 0 for none, 255 for a full pixel, and from
// kDensityFloor up on a logarithmic scale between, so that a lone organism
// still shows. The page draws its density view with the same rule.
inline constexpr int kDensityFloor = 210;
std::uint8_t DensityAlpha(std::int64_t count, std::int64_t capacity);
// The cells on a side of a density pixel where the organisms are sparse:
// about three pixels to one organism (the square root of cells / living /
// 3), 1 at least. The page widens its densities the same way.
std::int32_t DensityStep(std::int64_t cells, std::int64_t living);
// A density pixel is that wide at most kDensityPixels pixels of the view.
inline constexpr std::int64_t kDensityPixels = 3;

// The opacity of the dead's layer.
inline constexpr int kDeathsAlpha = 80;

// The images of a picture are at most this many pixels on their longer
// side: a larger grid shows every k-th cell, which keeps every picture
// within what SVG renderers parse.
inline constexpr std::int32_t kImageSide = 2048;
// That k for this world's grid.
std::int32_t ImageStep(const World& world);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_MAPIMAGES_H
