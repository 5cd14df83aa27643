/*
 * Lays out and writes the legend under the map, and formats the numbers that the legend shows.
 * LegendEntries places one entry per kind, left to right in rows, and WriteLegend then draws those
 * entries and everything below them, so the two must work from the same kinds. All positions are
 * plain pixel sums from the margin and from the top passed in; the width of a text is only
 * estimated, never measured.
 */
#include <algorithm>
#include <cstdio>

#include "outputs/MapImages.h"
#include "outputs/Palette.h"
#include "outputs/PictureParts.h"

namespace torvasin::arena::picture {
namespace {

// The largest of 1, 2, 5, 10, 20, 50, ... that is at most limit (and 1 at
// least).
std::int32_t RoundLength(std::int32_t limit) {
    std::int32_t best = 1;
    // The powers and products are 64-bit because they pass the limit before the loop ends: for
    // 2147483647, power reaches 10000000000. A limit of 37 takes 1, 2, 5, 10 and 20 in turn, finds
    // 50 too large and returns 20; a limit of 0 skips the loop and returns 1.
    for (std::int64_t power = 1; power <= limit; power *= 10) {
        for (const std::int64_t factor : {1, 2, 5}) {
            if (power * factor <= limit) best = static_cast<std::int32_t>(power * factor);
        }
    }
    return best;
}

}  // namespace

// A value in hundredths, as a decimal with two places.
std::string Hundredths(int value) {
    // The value must not be negative, as the remainder would bring a sign of its own after the
    // point. The padding keeps the leading zero: 7 gives 0.07 and 125 gives 1.25.
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
    return text;
}

// "1,234,567".
std::string Grouped(std::int64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right, so that the positions still to come stay valid: 1234567 gets
    // one at 4, then one at 1. A negative number stops one place earlier, so that -123456 becomes
    // -123,456 with no comma after the sign.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (value < 0 ? 1 : 0);
         at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

// Needs a row in totals for each of the kinds, in the order of their numbers; a further row, such
// as the one for all kinds, is not read.
std::vector<LegendEntry> LegendEntries(const std::vector<KindTotals>& totals, int kinds,
                                       std::int64_t width) {
    std::vector<LegendEntry> entries;
    int x = kMargin;
    int row = 0;
    for (int kind = 0; kind < kinds; ++kind) {
        const KindTotals& totalsOfKind = totals[static_cast<std::size_t>(kind)];
        LegendEntry entry;
        entry.text = totalsOfKind.name + ": " + Grouped(totalsOfKind.alive) + '/' +
                     Grouped(totalsOfKind.organisms) + " alive";
        // The swatch, then about 8 pixels a character at 13 pixels, then a gap.
        const int entryWidth = 36 + 8 * static_cast<int>(entry.text.size()) + 24;
        // An entry that would pass the right margin starts a new row, unless it is the first of
        // its row: a name too long for the picture then runs over instead of leaving an empty row.
        // An entry of 24 characters takes 252 pixels, so in a width of 760 the third would end at
        // 772, beyond 744, and wraps.
        if (x > kMargin && x + entryWidth > width - kMargin) {
            x = kMargin;
            ++row;
        }
        entry.x = x;
        entry.row = row;
        x += entryWidth;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void WriteLegend(std::ostream& out, const World& world, const std::vector<LegendEntry>& entries,
                 int top, const MapLayout& map) {
    const bool visits = world.Visits() != nullptr;
    out << "<g font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\" "
           "fill=\"#222222\">\n";
    // The kinds.
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        const LegendEntry& entry = entries[static_cast<std::size_t>(kind)];
        const int x = entry.x;
        const int y = top + entry.row * kLegendRow;
        const std::string colour = HexColour(KindColour(kind));
        out << "<line x1=\"" << x << "\" y1=\"" << y + 8 << "\" x2=\"" << x + 28 << "\" y2=\""
            << y + 8 << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>"
            << "<circle cx=\"" << x + 14 << "\" cy=\"" << y + 8 << "\" r=\"6\" fill=\"" << colour
            << "\" stroke=\"#ffffff\"/>"
            << "<text x=\"" << x + 36 << "\" y=\"" << y + 13 << "\">" << entry.text << "</text>\n";
    }
    // Everything below the kinds moves down by the rows they took beyond the first. The entries
    // must not be empty here.
    top += entries.back().row * kLegendRow;
    // The marks, or how the densities read.
    const int y = top + 38;
    const std::string kind = HexColour(KindColour(0));
    if (!map.discs) {
        // The most cells one density pixel can stand for. The three swatches show one organism, a
        // quarter of that and all of it: a step of 8 gives 1, 16 and 64. The lower bound of 1
        // keeps the middle swatch from counting 0 at a step of 1.
        const std::int64_t capacity = std::int64_t{map.densityStep} * map.densityStep;
        for (int shade = 0; shade < 3; ++shade) {
            const std::int64_t count = shade == 0   ? 1
                                       : shade == 1 ? std::max<std::int64_t>(1, capacity / 4)
                                                    : capacity;
            out << "<rect x=\"" << kMargin + 12 * shade << "\" y=\"" << y - 10
                << "\" width=\"12\" height=\"12\" fill=\"" << kind << "\" fill-opacity=\""
                << Hundredths(DensityAlpha(count, capacity) * 100 / 255) << "\"/>";
        }
        out << "<text x=\"" << kMargin + 44 << "\" y=\"" << y << "\">organisms: a pixel is "
            << Grouped(map.densityStep) << 'x' << Grouped(map.densityStep)
            << " cells in the colour of its most numerous kind, stronger for more (1 to "
            << Grouped(capacity) << "); faint: the dead</text>\n";
    } else {
        // SVG paints later shapes over earlier ones, so the centre follows its disc, and the black
        // ring comes before the disc that it shows around.
        out << "<circle cx=\"" << kMargin + 6 << "\" cy=\"" << y - 4 << "\" r=\"6\" fill=\"" << kind
            << "\" stroke=\"#ffffff\"/><circle cx=\"" << kMargin + 6 << "\" cy=\"" << y - 4
            << "\" r=\"2.7\" fill=\"#6464c8\"/>"
            << "<text x=\"" << kMargin + 18 << "\" y=\"" << y
            << "\">living: size PutB, halo PutA, centre PutTriple</text>\n"
            << "<circle cx=\"" << kMargin + 350 << "\" cy=\"" << y - 4
            << "\" r=\"7\" fill=\"none\" "
            << "stroke=\"#000000\" stroke-width=\"2\"/><circle cx=\"" << kMargin + 350 << "\" cy=\""
            << y - 4 << "\" r=\"6\" fill=\"" << kind << "\" stroke=\"#ffffff\"/>"
            << "<text x=\"" << kMargin + 362 << "\" y=\"" << y << "\">has a mark</text>\n"
            << "<path d=\"M" << kMargin + 460 << ' ' << y - 10 << "l12 12m0 -12l-12 12\" stroke=\""
            << kind << "\" stroke-opacity=\"" << Hundredths(kDeathsAlpha * 100 * 2 / 255)
            << "\" stroke-width=\"2\" stroke-linecap=\"round\"/>"
            << "<text x=\"" << kMargin + 480 << "\" y=\"" << y
            << "\">faint: died here, in its kind's colour</text>\n";
    }
    out << "<text x=\"" << kMargin << "\" y=\"" << y + 22 << "\">"
        << (visits ? "paths: too many corners to draw, so each cell stepped into shows the kind "
                     "that came last, stronger for more steps"
                   : "lines: where each organism went")
        << "</text>\n";

    // The levels and the scale bar, which measures the cells at their true
    // size (along the longer side when the shorter one is stretched).
    const int bottom = top + 88;
    const Colour sand = LevelColour(0);
    const Colour low = LevelColour(1);
    const Colour high = LevelColour(255);
    // Two stops at the same offset make a hard edge: the first twentieth, 8 of the 160 pixels, is
    // the flat colour of level 0, and the gradual change runs from level 1 to 255.
    out << "<defs><linearGradient id=\"levels\"><stop offset=\"0\" stop-color=\"" << HexColour(sand)
        << "\"/><stop offset=\"0.05\" stop-color=\"" << HexColour(sand)
        << "\"/><stop offset=\"0.05\" stop-color=\"" << HexColour(low)
        << "\"/><stop offset=\"1\" stop-color=\"" << HexColour(high)
        << "\"/></linearGradient></defs>\n"
        << "<text x=\"" << kMargin << "\" y=\"" << bottom << "\">level 0</text><rect x=\""
        << kMargin + 56 << "\" y=\"" << bottom - 11 << "\" width=\"160\" height=\"12\" "
        << "fill=\"url(#levels)\" stroke=\"#888888\" stroke-width=\"0.5\"/><text x=\""
        << kMargin + 222 << "\" y=\"" << bottom
        << "\">255 (a pixel: the mean of its cells)</text>\n";
    // The bar aims at a fifth of the side it measures, rounded down to a round number: 300 cells
    // drawn 900 pixels wide give 60, then 50 cells, a bar of 150 pixels. Below 5 cells the fifth
    // would be 0, hence the minimum of 1.
    const std::int32_t across = map.stretch > 1 ? map.longest : world.Width();
    const std::int64_t acrossPixels = map.stretch > 1 ? map.longestSide : map.width;
    const std::int32_t cells = RoundLength(std::max(1, across / 5));
    const std::int64_t length = std::int64_t{cells} * acrossPixels / across;
    const int bar = kMargin + 520;
    out << "<path d=\"M" << bar << ' ' << bottom - 10 << "v10h" << length << "v-10\" fill=\"none\" "
        << "stroke=\"#222222\" stroke-width=\"2\"/><text x=\"" << bar + length + 8 << "\" y=\""
        << bottom << "\">" << Grouped(cells) << (cells == 1 ? " cell" : " cells") << "</text>\n";
    if (map.stretch > 1) {
        const bool tall = world.Height() > world.Width();
        out << "<text x=\"" << kMargin << "\" y=\"" << bottom + 20 << "\">the map's "
            << (tall ? "width" : "height") << " (" << Grouped(tall ? world.Width() : world.Height())
            << (std::min(world.Width(), world.Height()) == 1 ? " cell" : " cells") << ") is drawn "
            << Grouped(map.stretch) << " times its size, so that it can be seen</text>\n";
    }
    out << "</g>\n";
}

}  // namespace torvasin::arena::picture
