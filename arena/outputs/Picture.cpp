#include "outputs/Picture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "outputs/Encoders.h"
#include "outputs/MapImages.h"
#include "outputs/Palette.h"
#include "outputs/PictureParts.h"
#include "outputs/Summary.h"
#include "outputs/Writer.h"

namespace torvasin::arena {
namespace {

using namespace picture;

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
