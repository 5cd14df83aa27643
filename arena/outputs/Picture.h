// The picture of a run, as SVG: the levels of the grid, where each organism
// went in the colour of its kind, a dot where each living one stands and a
// cross where each dead one fell, with a heading, a legend and a scale bar.
#ifndef TORVASIN_ARENA_PICTURE_H
#define TORVASIN_ARENA_PICTURE_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "world/World.h"

namespace torvasin::arena {

// Organisms drawn one by one, each as a few elements; a world with more is
// drawn as an image of one pixel per cell (or block of cells), so that the
// picture stays within the elements SVG renderers load (rsvg-convert: a
// million).
inline constexpr std::int64_t kDrawnOrganisms = 100000;

// The SVG document; heading is the run's one-line description.
void WritePicture(std::ostream& out, const World& world, const std::string& heading);

class OutputWriter;
// --svg: the picture of the first run, its paths recorded.
std::unique_ptr<OutputWriter> PictureWriter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PICTURE_H
