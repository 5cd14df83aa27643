// The picture of a run, as SVG: the levels of the grid, where each organism
// went in the colour of its kind, a dot where each living one stands and a
// cross where each dead one fell, with a heading, a legend and a scale bar.
#ifndef TORVASIN_ARENA_PICTURE_H
#define TORVASIN_ARENA_PICTURE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "World.h"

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

// The images of a picture are at most this many pixels on their longer
// side: a larger grid shows every k-th cell, which keeps every picture
// within what SVG renderers parse.
inline constexpr std::int32_t kImageSide = 2048;
// That k for this world's grid.
std::int32_t ImageStep(const World& world);

// The SVG document; heading is the run's one-line description.
void WritePicture(std::ostream& out, const World& world, const std::string& heading);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PICTURE_H
