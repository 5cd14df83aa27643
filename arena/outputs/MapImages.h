// The grid's images, as PNG with palette colours, that the picture and the
// viewer page embed: the levels, the cells the organisms stepped into, and
// the organisms themselves where there are too many to draw one by one.
#ifndef TORVASIN_ARENA_MAPIMAGES_H
#define TORVASIN_ARENA_MAPIMAGES_H

#include <cstdint>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// The levels as a PNG image with palette colours: one pixel per cell, or per
// step-th cell of every step-th row.
std::vector<std::uint8_t> LevelsPng(const World& world, std::int32_t step = 1);

// The visit map as a PNG image, one pixel per cell or per step x step
// cells: transparent where no organism stepped, else the colour of the kind
// that stepped there last, more opaque the more steps (on a scale of powers
// of two).
std::vector<std::uint8_t> VisitsPng(const World& world, const VisitMap& visits,
                                    std::int32_t step = 1);

// The organisms as one image: a pixel per cell (or per step x step cells)
// in the colour of the kind of a living organism there, or, fainter, of one
// that died there; transparent elsewhere.
std::vector<std::uint8_t> OrganismsPng(const World& world, std::int32_t step);

// The images of a picture are at most this many pixels on their longer
// side: a larger grid shows every k-th cell, which keeps every picture
// within what SVG renderers parse.
inline constexpr std::int32_t kImageSide = 2048;
// That k for this world's grid.
std::int32_t ImageStep(const World& world);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_MAPIMAGES_H
