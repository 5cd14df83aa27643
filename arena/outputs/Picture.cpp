#include "outputs/Picture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "outputs/Encoders.h"
#include "outputs/MapImages.h"
#include "outputs/Palette.h"
#include "outputs/Summary.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

// A value in hundredths, as a decimal with two places.
std::string Hundredths(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
    return text;
}

// The centre of a cell.
std::string Centre(std::int32_t coordinate) { return std::to_string(coordinate) + ".5"; }

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    return out;
}

// Layout of the picture, in pixels.
constexpr int kMargin = 16;
constexpr int kHeaderHeight = 56;
constexpr int kLegendHeight = 104;
constexpr int kLegendRow = 22;  // each further row of kinds
constexpr int kMinimumWidth = 760;
constexpr const char* kCasing = "#ffffff";
constexpr std::int64_t kMapSide = 1024;   // the map's longer side beyond 64 cells
constexpr std::int64_t kMinMapSide = 48;  // a thin grid's shorter side at least
constexpr std::int64_t kDiscPixels = 2;   // discs from this many pixels a cell
constexpr int kVeilPercent = 40;          // white over the levels under the densities

// "1,234,567".
std::string Grouped(std::int64_t value) {
    std::string digits = std::to_string(value);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (value < 0 ? 1 : 0);
         at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
}

// Sizes on the map, in hundredths of a cell, made no smaller than a number
// of pixels (in tenths), so that on a large grid every organism and path
// can still be seen, as on the viewer page.
class MapScale {
public:
    MapScale(std::int64_t mapPixels, std::int32_t cells) : pixels_(mapPixels), cells_(cells) {}
    int AtLeast(int hundredths, std::int64_t tenthsOfAPixel) const {
        // hundredths of a cell = tenths * 10 * cells / pixels, rounded up.
        const std::int64_t least = (tenthsOfAPixel * 10 * cells_ + pixels_ - 1) / pixels_;
        return static_cast<int>(std::max<std::int64_t>(hundredths, least));
    }

private:
    std::int64_t pixels_;
    std::int64_t cells_;
};

// The kinds' entries of the legend ("Amber: 1,234/5,000 alive"), laid out
// in rows that fit the picture's width.
struct LegendEntry {
    std::string text;
    int x = 0;
    int row = 0;
};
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

// The largest of 1, 2, 5, 10, 20, 50, ... that is at most limit (and 1 at
// least).
std::int32_t RoundLength(std::int32_t limit) {
    std::int32_t best = 1;
    for (std::int64_t power = 1; power <= limit; power *= 10) {
        for (const std::int64_t factor : {1, 2, 5}) {
            if (power * factor <= limit) best = static_cast<std::int32_t>(power * factor);
        }
    }
    return best;
}

void WriteDots(std::ostream& out, const World& world, const MapScale& scale) {
    // Living organisms: a disc in the kind's colour whose radius is PutB's
    // size (0.30 to 0.90 cells), a halo whose opacity is PutA's glow, the
    // PutTriple colour in the centre, and a black ring around the disc once
    // it has a mark. On a large grid each is at least 1.5 pixels across.
    const int edge = scale.AtLeast(8, 5);
    const int ring = scale.AtLeast(14, 10);
    out << "<g stroke-width=\"" << Hundredths(edge) << "\">\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (!state.alive) continue;
        const std::string kind = HexColour(KindColour(state.kind));
        const int radius = scale.AtLeast(30 + std::clamp(state.size, 0, 85) * 60 / 85, 15);
        const std::string cx = Centre(state.x);
        const std::string cy = Centre(state.y);
        if (state.glow != 0) {
            out << "<circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\""
                << Hundredths(radius + scale.AtLeast(35, 15)) << "\" fill=\"" << kind
                << "\" fill-opacity=\"" << Hundredths(state.glow * 60 / 255)
                << "\" stroke=\"none\"/>";
        }
        if (state.mark != 0) {
            out << "<circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\""
                << Hundredths(radius + ring / 2)
                << "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"" << Hundredths(ring)
                << "\"/>";
        }
        out << "<circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\"" << Hundredths(radius)
            << "\" fill=\"" << kind << "\" stroke=\"" << kCasing << "\"/><circle cx=\"" << cx
            << "\" cy=\"" << cy << "\" r=\"" << Hundredths(radius * 45 / 100) << "\" fill=\""
            << HexColour(DotColour(state)) << "\" stroke=\"none\"/>\n";
    }
    out << "</g>\n";
}

// The dead, close up: a faint cross in the kind's colour where each one
// fell, one path per kind, under the living.
void WriteCrosses(std::ostream& out, const World& world, const MapScale& scale) {
    const int half = scale.AtLeast(35, 20);
    const std::string cross = "m-" + Hundredths(half) + " -" + Hundredths(half) + "l" +
                              Hundredths(2 * half) + " " + Hundredths(2 * half) + "m0 -" +
                              Hundredths(2 * half) + "l-" + Hundredths(2 * half) + " " +
                              Hundredths(2 * half);
    out << "<g fill=\"none\" stroke-linecap=\"round\" stroke-opacity=\""
        << Hundredths(kDeathsAlpha * 100 * 2 / 255) << "\" stroke-width=\""
        << Hundredths(scale.AtLeast(16, 10)) << "\">\n";
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        bool any = false;
        for (std::size_t i = 0; i < world.Count(); ++i) {
            const OrganismState& state = world.At(i);
            if (state.alive || state.kind != kind) continue;
            if (!any) out << "<path stroke=\"" << HexColour(KindColour(kind)) << "\" d=\"";
            any = true;
            out << 'M' << Centre(state.x) << ' ' << Centre(state.y) << cross;
        }
        if (any) out << "\"/>\n";
    }
    out << "</g>\n";
}

// Where a stretched map's paths are drawn: in the map's pixels, so that a
// line keeps its width and its round ends along both axes (a stroke in the
// stretched cells' units would be as many times thicker across the grid as
// the map is stretched, and not every renderer keeps a non-scaling stroke).
struct PathPixels {
    std::int64_t width = 0;  // the map's pixels across and down; 0: the cells' own units
    std::int64_t height = 0;
};

// The centre of a cell in the map's pixels, of a map `pixels` wide for
// `cells` cells.
std::string PixelCentre(std::int32_t coordinate, std::int64_t pixels, std::int32_t cells) {
    return Hundredths(static_cast<int>((2 * std::int64_t{coordinate} + 1) * pixels * 100 /
                                       (2 * std::int64_t{cells})));
}

void WritePaths(std::ostream& out, const World& world, const MapScale& scale,
                const PathPixels& pixels) {
    const bool stretched = pixels.width > 0;
    // Each path once, drawn twice: a white casing under a line in the
    // kind's colour, so that it stands out on sand and on dark green alike.
    out << "<defs>\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (state.path.size() < 2) continue;
        out << "<polyline id=\"p" << i + 1 << "\" points=\"";
        for (std::size_t p = 0; p < state.path.size(); ++p) {
            out << (p == 0 ? "" : " ");
            if (stretched) {
                out << PixelCentre(state.path[p].x, pixels.width, world.Width()) << ','
                    << PixelCentre(state.path[p].y, pixels.height, world.Height());
            } else {
                out << Centre(state.path[p].x) << ',' << Centre(state.path[p].y);
            }
        }
        out << "\"/>\n";
    }
    out << "</defs>\n";
    for (const bool casing : {true, false}) {
        out << "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
            << (casing ? "stroke=\"#ffffff\" stroke-opacity=\"0.75\" stroke-width=\""
                       : "stroke-width=\"")
            << (stretched ? casing ? "2" : "1"
                          : Hundredths(casing ? scale.AtLeast(40, 20) : scale.AtLeast(20, 10)))
            << "\">\n";
        for (std::size_t i = 0; i < world.Count(); ++i) {
            const OrganismState& state = world.At(i);
            if (state.path.size() < 2) continue;
            out << "<use href=\"#p" << i + 1 << '"';
            if (!casing) out << " stroke=\"" << HexColour(KindColour(state.kind)) << '"';
            out << "/>\n";
        }
        out << "</g>\n";
    }
}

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

MapLayout LayOut(const World& world) {
    MapLayout map;
    map.longest = std::max(world.Width(), world.Height());
    // At most 16 pixels a cell, and 1024 pixels on the longer side beyond
    // 64 cells.
    const auto side = [&map](std::int32_t cells) {
        return map.longest <= 64 ? std::int64_t{cells} * 16
                                 : std::int64_t{cells} * kMapSide / map.longest;
    };
    map.width = side(world.Width());
    map.height = side(world.Height());
    map.longestSide = std::max(map.width, map.height);
    std::int64_t& shortSide = world.Width() < world.Height() ? map.width : map.height;
    if (shortSide < kMinMapSide && map.longestSide > kMinMapSide) {
        map.stretch = kMinMapSide / std::max<std::int64_t>(shortSide, 1);
        shortSide = kMinMapSide;
    }
    map.step = static_cast<std::int32_t>((map.longest + map.longestSide - 1) / map.longestSide);
    std::int64_t living = 0;
    for (std::size_t i = 0; i < world.Count(); ++i) living += world.At(i).alive ? 1 : 0;
    map.densityStep = std::max(
        map.step,
        std::min(DensityStep(std::int64_t{world.Width()} * world.Height(), living),
                 static_cast<std::int32_t>(kDensityPixels * map.longest / map.longestSide)));
    // Discs once a cell is kDiscPixels wide, as the page draws them.
    map.discs = map.stretch == 1 && map.longestSide >= kDiscPixels * map.longest &&
                static_cast<std::int64_t>(world.Count()) <= kDrawnOrganisms;
    return map;
}

void WriteDensities(std::ostream& out, const World& world, const MapLayout& map) {
    const auto image = [&](const std::vector<std::uint8_t>& png) {
        out << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
            << "\" style=\"image-rendering:pixelated\" preserveAspectRatio=\"none\" "
               "href=\"data:image/png;base64,"
            << Base64(png) << "\"/>\n";
    };
    // The levels and paths paled under the densities, so that each kind's
    // colour stands out on sand and green alike.
    out << "<rect width=\"" << world.Width() << "\" height=\"" << world.Height()
        << "\" fill=\"#ffffff\" fill-opacity=\"" << Hundredths(kVeilPercent) << "\"/>\n";
    bool anyDead = false;
    for (std::size_t i = 0; i < world.Count() && !anyDead; ++i) anyDead = !world.At(i).alive;
    if (anyDead) image(DeathsPng(world, map.step));
    image(DensityPng(world, map.densityStep));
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
    top += entries.back().row * kLegendRow;
    // The marks, or how the densities read.
    const int y = top + 38;
    const std::string kind = HexColour(KindColour(0));
    if (!map.discs) {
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

}  // namespace

void WritePicture(std::ostream& out, const World& world, const std::string& heading) {
    const MapLayout map = LayOut(world);
    const std::int64_t mapWidth = map.width;
    const std::int64_t mapHeight = map.height;
    const std::int64_t width = std::max<std::int64_t>(mapWidth, kMinimumWidth) + 2 * kMargin;
    const int mapTop = kMargin + kHeaderHeight;
    const std::vector<KindTotals> totals = Totals(world);
    const std::vector<LegendEntry> entries = LegendEntries(totals, world.Kinds(), width);
    const std::int64_t legendTop = mapTop + mapHeight + kMargin;
    const std::int64_t height = legendTop + kLegendHeight + entries.back().row * kLegendRow +
                                (map.stretch > 1 ? kLegendRow : 0);
    const MapScale scale(std::max<std::int64_t>(mapWidth, 1), world.Width());

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
        << "<title>" << Escaped(heading) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#fafaf7\"/>\n"
        << "<g font-family=\"DejaVu Sans, Verdana, sans-serif\" fill=\"#222222\">"
        << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 16
        << "\" font-size=\"15\" font-weight=\"bold\">" << Escaped(heading) << "</text><text x=\""
        << kMargin << "\" y=\"" << kMargin + 40 << "\" font-size=\"13\">at the end: ";
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        const KindTotals& row = totals[static_cast<std::size_t>(kind)];
        out << (kind == 0 ? "" : ", ") << row.name << ' ' << Grouped(row.alive) << '/'
            << Grouped(row.organisms);
    }
    out << " alive</text></g>\n";

    // The map lets what stands at its border (a disc, its halo) reach into
    // the margin around it rather than be cut off.
    out << "<svg x=\"" << kMargin << "\" y=\"" << mapTop << "\" width=\"" << mapWidth
        << "\" height=\"" << mapHeight << "\" viewBox=\"0 0 " << world.Width() << ' '
        << world.Height() << "\" preserveAspectRatio=\"none\" overflow=\"visible\">\n"
        << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
        << "\" style=\"image-rendering:pixelated\" preserveAspectRatio=\"none\" "
           "href=\"data:image/png;base64,"
        << Base64(LevelsPng(world, map.step)) << "\"/>\n";
    if (const VisitMap* visits = world.Visits()) {
        out << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
            << "\" style=\"image-rendering:pixelated\" preserveAspectRatio=\"none\" "
               "href=\"data:image/png;base64,"
            << Base64(VisitsPng(world, *visits, map.step)) << "\"/>\n";
    } else if (map.stretch > 1) {
        // The paths in a map of the same place and size that is not stretched.
        out << "</svg>\n<svg x=\"" << kMargin << "\" y=\"" << mapTop << "\" width=\"" << mapWidth
            << "\" height=\"" << mapHeight << "\" viewBox=\"0 0 " << mapWidth << ' ' << mapHeight
            << "\" overflow=\"visible\">\n";
        WritePaths(out, world, scale, {mapWidth, mapHeight});
        out << "</svg>\n<svg x=\"" << kMargin << "\" y=\"" << mapTop << "\" width=\"" << mapWidth
            << "\" height=\"" << mapHeight << "\" viewBox=\"0 0 " << world.Width() << ' '
            << world.Height() << "\" preserveAspectRatio=\"none\" overflow=\"visible\">\n";
    } else {
        WritePaths(out, world, scale, {});
    }
    if (map.discs) {
        WriteCrosses(out, world, scale);
        WriteDots(out, world, scale);
    } else {
        WriteDensities(out, world, map);
    }
    out << "</svg>\n";
    WriteLegend(out, world, entries, static_cast<int>(legendTop), map);
    out << "</svg>\n";
}

namespace {

class Writer final : public OutputWriter {
public:
    Span Shows() const override { return Span::kFirstRun; }
    void Prepare(WorldSettings& settings) override { settings.recordPaths = true; }
    void End(std::ostream& out, const RunView& run) override {
        WritePicture(out, run.world, run.heading);
    }
};

}  // namespace

std::unique_ptr<OutputWriter> PictureWriter() { return std::make_unique<Writer>(); }

}  // namespace torvasin::arena
