// The parts of the picture (Picture.cpp) that its legend (PictureLegend.cpp)
// shares: the layout, the map's scale and how numbers are written.
#ifndef TORVASIN_ARENA_PICTUREPARTS_H
#define TORVASIN_ARENA_PICTUREPARTS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/Summary.h"
#include "world/World.h"

namespace torvasin::arena::picture {

// Layout of the picture, in pixels.
inline constexpr int kMargin = 16;
inline constexpr int kHeaderHeight = 56;
inline constexpr int kLegendHeight = 104;
inline constexpr int kLegendRow = 22;  // each further row of kinds
inline constexpr int kMinimumWidth = 760;
inline constexpr const char* kCasing = "#ffffff";
inline constexpr std::int64_t kMapSide = 1024;   // the map's longer side beyond 64 cells
inline constexpr std::int64_t kMinMapSide = 48;  // a thin grid's shorter side at least
inline constexpr std::int64_t kDiscPixels = 2;   // discs from this many pixels a cell
inline constexpr int kVeilPercent = 40;          // white over the levels under the densities

// A value in hundredths, as a decimal with two places.
std::string Hundredths(int value);
// "1,234,567".
std::string Grouped(std::int64_t value);

// How the map is drawn: its size in pixels, the pixels a cell takes on
// its longer side, and whether the organisms are discs or densities.
struct MapLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A thin grid's short side is drawn at kMinMapSide pixels at least:
    // how many times its true size (1 when it is not stretched).
    std::int64_t stretch = 1;
    std::int32_t longest = 0;      // cells on the longer side
    std::int64_t longestSide = 0;  // its pixels
    // Cells a pixel of the map's images covers on a side: the levels, the
    // densities and the dead are drawn at the map's own resolution.
    std::int32_t step = 1;
    // Cells a pixel of the densities covers on a side: the image's, or more
    // where the organisms are sparse (DensityStep), so that a lone organism
    // is still a few pixels of the map, kDensityPixels at most.
    std::int32_t densityStep = 1;
    bool discs = false;
};

// The kinds' entries of the legend ("Amber: 1,234/5,000 alive"), laid out
// in rows that fit the picture's width.
struct LegendEntry {
    std::string text;
    int x = 0;
    int row = 0;
};
std::vector<LegendEntry> LegendEntries(const std::vector<KindTotals>& totals, int kinds,
                                       std::int64_t width);

// The legend under the map, from top: the kinds, the marks or how the
// densities read, the paths, the levels and the scale bar.
void WriteLegend(std::ostream& out, const World& world, const std::vector<LegendEntry>& entries,
                 int top, const MapLayout& map);

}  // namespace torvasin::arena::picture

#endif  // TORVASIN_ARENA_PICTUREPARTS_H
