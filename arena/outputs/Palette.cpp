#include "outputs/Palette.h"

#include <cstdio>

namespace torvasin::arena {
namespace {

constexpr Colour kKindColours[kMaxKinds] = {
    {208, 138, 0}, {42, 93, 176}, {30, 158, 90}, {192, 48, 58}};
// Amber, blue, cyan and dark magenta: hues that the land (sand to dark
// green) has none of, at lightnesses that keep them apart when a reader
// sees only two of the three primaries.
constexpr Colour kPageKindColours[kMaxKinds] = {
    {243, 168, 17}, {21, 0, 255}, {11, 209, 252}, {135, 16, 114}};

}  // namespace

// Indexes the table directly, so kind must lie in 0 to kMaxKinds - 1.
Colour KindColour(int kind) { return kKindColours[kind]; }

Colour PageKindColour(int kind) { return kPageKindColours[kind]; }

Colour DotColour(const OrganismState& state) {
    return state.coloured ? state.colour : KindColour(state.kind);
}

Colour LevelColour(std::uint8_t level) {
    if (level == 0) return {236, 226, 198};
    const auto mix = [level](int low, int high) {
        // Level 1 gives low and 255 gives high; level 128 gives red 200 - 180 * 127 / 254 = 110.
        return static_cast<std::uint8_t>(low + (high - low) * (level - 1) / 254);
    };
    return {mix(200, 20), mix(226, 92), mix(150, 40)};
}

std::string HexColour(Colour colour) {
    // Exactly '#', six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}  // namespace torvasin::arena
