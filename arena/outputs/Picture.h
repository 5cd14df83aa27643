// The picture of a run, as SVG: the levels of the grid, where each organism
// went in the colour of its kind, and the organisms as the replay page
// draws them at the same scale: close up a disc where each living one
// stands and a faint cross where each dead one fell; farther out a density
// per kind over a faint layer of the dead. A heading, a legend and a scale
// bar go around the map.
#ifndef TORVASIN_ARENA_PICTURE_H
#define TORVASIN_ARENA_PICTURE_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "world/World.h"

namespace torvasin::arena {

// Organisms drawn one by one at most, each as a few elements (about 300
// bytes); a world with more is drawn as densities even close up, so that the
// picture stays within a few megabytes and quick to render.
inline constexpr std::int64_t kDrawnOrganisms = 15000;

// The SVG document; heading is the run's one-line description.
void WritePicture(std::ostream& out, const World& world, const std::string& heading);

class OutputWriter;
// --svg: the picture of the first run, its paths recorded.
std::unique_ptr<OutputWriter> PictureWriter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PICTURE_H
