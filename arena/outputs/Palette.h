// The colours of the outputs: each kind's, the levels', and the colour of
// an organism's dot.
#ifndef TORVASIN_ARENA_PALETTE_H
#define TORVASIN_ARENA_PALETTE_H

#include <cstdint>
#include <string>

#include "world/World.h"

namespace torvasin::arena {

// The colour of a kind's paths in the picture.
Colour KindColour(int kind);

// The colour of a kind on the page: apart, by at least 30 in CIELAB, from
// every level's colour (as it is and paled under the densities) and from
// the other kinds, for readers of ordinary colour vision and for those
// without red, green or blue cones alike.
Colour PageKindColour(int kind);

// The colour of an organism's dot: its last PutTriple, its kind's before
// the first.
Colour DotColour(const OrganismState& state);

// The colour of a level in the picture: barren cells sand, the rest from
// light to dark green.
Colour LevelColour(std::uint8_t level);

// "#rrggbb".
std::string HexColour(Colour colour);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PALETTE_H
