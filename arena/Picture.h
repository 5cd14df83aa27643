// The picture of a run: the levels of the grid, each organism's path in the
// colour of its kind, and a dot where each living one stands, as SVG.
#ifndef TORVASIN_ARENA_PICTURE_H
#define TORVASIN_ARENA_PICTURE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "World.h"

namespace torvasin::arena {

// The colour of a level in the picture: barren cells sand, the rest from
// light to dark green.
Colour LevelColour(std::uint8_t level);

// The levels as a PNG image, one pixel per cell, palette colours, stored
// without compression.
std::vector<std::uint8_t> LevelsPng(const World& world);

std::string Base64(const std::vector<std::uint8_t>& bytes);

// The SVG document; title is its <title>.
void WritePicture(std::ostream& out, const World& world, const std::string& title);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PICTURE_H
