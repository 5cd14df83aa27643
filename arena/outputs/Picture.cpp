#include "Picture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Encoders.h"
#include "Palette.h"
#include "Summary.h"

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

// The visit map's scale: steps 1, 2-3, 4-7, ... give shades 1, 2, 3, ...
constexpr int kShades = 33;
int Shade(std::uint32_t steps) {
    int shade = 0;
    while (steps != 0) {
        ++shade;
        steps >>= 1;
    }
    return shade;
}

// Layout of the picture, in pixels.
constexpr int kMargin = 16;
constexpr int kHeaderHeight = 56;
constexpr int kLegendHeight = 104;
constexpr int kMinimumWidth = 760;
constexpr int kKindEntryWidth = 190;
constexpr const char* kCasing = "#ffffff";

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

void WriteDots(std::ostream& out, const World& world) {
    // Living organisms: a disc in the kind's colour whose radius is PutB's
    // size (0.30 to 0.90 cells), a halo whose opacity is PutA's glow, the
    // PutTriple colour in the centre, and a black ring once it has a mark.
    out << "<g stroke-width=\"0.08\">\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (!state.alive) continue;
        const std::string kind = HexColour(KindColour(state.kind));
        const int radius = 30 + std::clamp(state.size, 0, 85) * 60 / 85;
        const std::string cx = Centre(state.x);
        const std::string cy = Centre(state.y);
        if (state.glow != 0) {
            out << "<circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\"" << Hundredths(radius + 35)
                << "\" fill=\"" << kind << "\" fill-opacity=\"" << Hundredths(state.glow * 60 / 255)
                << "\" stroke=\"none\"/>";
        }
        out << "<circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\"" << Hundredths(radius)
            << "\" fill=\"" << kind << '"';
        if (state.mark != 0) {
            out << " stroke=\"#000000\" stroke-width=\"0.14\"";
        } else {
            out << " stroke=\"" << kCasing << '"';
        }
        out << "/><circle cx=\"" << cx << "\" cy=\"" << cy << "\" r=\""
            << Hundredths(radius * 45 / 100) << "\" fill=\"" << HexColour(DotColour(state))
            << "\" stroke=\"none\"/>\n";
    }
    out << "</g>\n";

    // The dead, above the living: a cross in the kind's colour on a white
    // casing where each one fell.
    for (const bool casing : {true, false}) {
        out << "<g fill=\"none\" stroke-linecap=\"round\" stroke-width=\""
            << (casing ? "0.42" : "0.22") << '"' << (casing ? " stroke=\"#ffffff\"" : "") << ">\n";
        for (std::size_t i = 0; i < world.Count(); ++i) {
            const OrganismState& state = world.At(i);
            if (state.alive) continue;
            out << "<path";
            if (!casing) out << " stroke=\"" << HexColour(KindColour(state.kind)) << '"';
            out << " d=\"M" << Centre(state.x) << ' ' << Centre(state.y)
                << "m-0.7 -0.7l1.4 1.4m0 -1.4l-1.4 1.4\"/>\n";
        }
        out << "</g>\n";
    }
}

void WritePaths(std::ostream& out, const World& world) {
    if (const VisitMap* visits = world.Visits()) {
        out << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
            << "\" style=\"image-rendering:pixelated\" preserveAspectRatio=\"none\" "
               "href=\"data:image/png;base64,"
            << Base64(VisitsPng(world, *visits, ImageStep(world))) << "\"/>\n";
        return;
    }
    // Each path once, drawn twice: a white casing under a line in the
    // kind's colour, so that it stands out on sand and on dark green alike.
    out << "<defs>\n";
    for (std::size_t i = 0; i < world.Count(); ++i) {
        const OrganismState& state = world.At(i);
        if (state.path.size() < 2) continue;
        out << "<polyline id=\"p" << i + 1 << "\" points=\"";
        for (std::size_t p = 0; p < state.path.size(); ++p) {
            out << (p == 0 ? "" : " ") << Centre(state.path[p].x) << ',' << Centre(state.path[p].y);
        }
        out << "\"/>\n";
    }
    out << "</defs>\n";
    for (const bool casing : {true, false}) {
        out << "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
            << (casing ? "stroke=\"#ffffff\" stroke-opacity=\"0.75\" stroke-width=\"0.4\""
                       : "stroke-width=\"0.2\"")
            << ">\n";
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

void WriteLegend(std::ostream& out, const World& world, const std::vector<KindTotals>& totals,
                 int top, int mapWidth) {
    const bool visits = world.Visits() != nullptr;
    out << "<g font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\" "
           "fill=\"#222222\">\n";
    // The kinds.
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        const KindTotals& row = totals[static_cast<std::size_t>(kind)];
        const int x = kMargin + kind * kKindEntryWidth;
        const std::string colour = HexColour(KindColour(kind));
        out << "<line x1=\"" << x << "\" y1=\"" << top + 8 << "\" x2=\"" << x + 28 << "\" y2=\""
            << top + 8 << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>"
            << "<circle cx=\"" << x + 14 << "\" cy=\"" << top + 8 << "\" r=\"6\" fill=\"" << colour
            << "\" stroke=\"#ffffff\"/>"
            << "<text x=\"" << x + 36 << "\" y=\"" << top + 13 << "\">" << row.name << ": "
            << row.alive << '/' << row.organisms << " alive</text>\n";
    }
    // The marks.
    const int y = top + 38;
    const std::string kind = HexColour(KindColour(0));
    out << "<circle cx=\"" << kMargin + 6 << "\" cy=\"" << y - 4 << "\" r=\"6\" fill=\"" << kind
        << "\" stroke=\"#ffffff\"/><circle cx=\"" << kMargin + 6 << "\" cy=\"" << y - 4
        << "\" r=\"2.7\" fill=\"#6464c8\"/>"
        << "<text x=\"" << kMargin + 18 << "\" y=\"" << y
        << "\">living: size PutB, halo PutA, centre PutTriple</text>\n"
        << "<circle cx=\"" << kMargin + 350 << "\" cy=\"" << y - 4 << "\" r=\"6\" fill=\"" << kind
        << "\" stroke=\"#000000\" stroke-width=\"1.8\"/>"
        << "<text x=\"" << kMargin + 362 << "\" y=\"" << y << "\">has a mark</text>\n"
        << "<path d=\"M" << kMargin + 460 << ' ' << y - 10 << "l12 12m0 -12l-12 12\" stroke=\""
        << "#ffffff\" stroke-width=\"5\" stroke-linecap=\"round\"/><path d=\"M" << kMargin + 460
        << ' ' << y - 10 << "l12 12m0 -12l-12 12\" stroke=\"" << kind
        << "\" stroke-width=\"2.6\" stroke-linecap=\"round\"/>"
        << "<text x=\"" << kMargin + 480 << "\" y=\"" << y << "\">dead, where it fell</text>\n";
    out << "<text x=\"" << kMargin << "\" y=\"" << y + 22 << "\">"
        << (visits ? "paths: too many corners to draw, so each cell stepped into shows the kind "
                     "that came last, stronger for more steps"
                   : "lines: where each organism went")
        << "</text>\n";

    // The levels and the scale bar.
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
        << kMargin + 222 << "\" y=\"" << bottom << "\">255</text>\n";
    const std::int32_t cells = RoundLength(std::max(1, world.Width() / 5));
    const std::int64_t length = std::int64_t{cells} * mapWidth / world.Width();
    const int bar = kMargin + 320;
    out << "<path d=\"M" << bar << ' ' << bottom - 10 << "v10h" << length << "v-10\" fill=\"none\" "
        << "stroke=\"#222222\" stroke-width=\"2\"/><text x=\"" << bar + length + 8 << "\" y=\""
        << bottom << "\">" << cells << (cells == 1 ? " cell" : " cells") << "</text>\n";
    out << "</g>\n";
}

}  // namespace

std::vector<std::uint8_t> LevelsPng(const World& world, std::int32_t step) {
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<Colour> palette;
    for (int level = 0; level < 256; ++level) {
        palette.push_back(LevelColour(static_cast<std::uint8_t>(level)));
    }
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    // The Sub filter: each byte is the difference from the one on its left,
    // small on gentle hills, so that the rows compress well.
    for (std::int32_t y = 0; y < height; ++y) {
        rows.push_back(1);
        std::uint8_t left = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t level = world.Level(x * step, y * step);
            rows.push_back(static_cast<std::uint8_t>(level - left));
            left = level;
        }
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, {}, rows);
}

std::vector<std::uint8_t> VisitsPng(const World& world, const VisitMap& visits, std::int32_t step) {
    // Entry 0 is transparent; then kShades - 1 shades for each kind.
    std::vector<Colour> palette = {{255, 255, 255}};
    std::vector<std::uint8_t> alpha = {0};
    for (int kind = 0; kind < world.Kinds(); ++kind) {
        for (int shade = 1; shade < kShades; ++shade) {
            palette.push_back(KindColour(kind));
            alpha.push_back(static_cast<std::uint8_t>(70 + 185 * (shade - 1) / (kShades - 2)));
        }
    }
    const std::int32_t width = (world.Width() + step - 1) / step;
    const std::int32_t height = (world.Height() + step - 1) / step;
    std::vector<std::uint8_t> rows;
    rows.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
    const auto columns = static_cast<std::size_t>(world.Width());
    for (std::int32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (std::int32_t x = 0; x < width; ++x) {
            // A pixel of several cells shows the one with the most steps.
            std::uint32_t most = 0;
            std::uint8_t kind = 0;
            for (std::int32_t cy = y * step; cy < std::min(world.Height(), (y + 1) * step); ++cy) {
                for (std::int32_t cx = x * step; cx < std::min(world.Width(), (x + 1) * step);
                     ++cx) {
                    const std::size_t cell =
                        static_cast<std::size_t>(cy) * columns + static_cast<std::size_t>(cx);
                    if (visits.steps[cell] > most) {
                        most = visits.steps[cell];
                        kind = visits.lastKind[cell];
                    }
                }
            }
            const int shade = std::min(Shade(most), kShades - 1);
            rows.push_back(
                shade == 0 ? 0 : static_cast<std::uint8_t>(1 + kind * (kShades - 1) + shade - 1));
        }
    }
    return PalettePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      palette, alpha, rows);
}

std::int32_t ImageStep(const World& world) {
    const std::int32_t longest = std::max(world.Width(), world.Height());
    return (longest + kImageSide - 1) / kImageSide;
}

void WritePicture(std::ostream& out, const World& world, const std::string& heading) {
    // At most 16 pixels a cell, and 1024 pixels on the longer side beyond 64
    // cells.
    const std::int32_t longest = std::max(world.Width(), world.Height());
    const std::int64_t mapWidth = longest <= 64 ? std::int64_t{world.Width()} * 16
                                                : std::int64_t{world.Width()} * 1024 / longest;
    const std::int64_t mapHeight = longest <= 64 ? std::int64_t{world.Height()} * 16
                                                 : std::int64_t{world.Height()} * 1024 / longest;
    const std::int64_t width = std::max<std::int64_t>(mapWidth, kMinimumWidth) + 2 * kMargin;
    const int mapTop = kMargin + kHeaderHeight;
    const std::int64_t legendTop = mapTop + std::max<std::int64_t>(mapHeight, 1) + kMargin;
    const std::int64_t height = legendTop + kLegendHeight;
    const std::vector<KindTotals> totals = Totals(world);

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
        out << (kind == 0 ? "" : ", ") << row.name << ' ' << row.alive << '/' << row.organisms;
    }
    out << " alive</text></g>\n";

    out << "<svg x=\"" << kMargin << "\" y=\"" << mapTop << "\" width=\"" << mapWidth
        << "\" height=\"" << mapHeight << "\" viewBox=\"0 0 " << world.Width() << ' '
        << world.Height() << "\" preserveAspectRatio=\"none\">\n"
        << "<image width=\"" << world.Width() << "\" height=\"" << world.Height()
        << "\" style=\"image-rendering:pixelated\" preserveAspectRatio=\"none\" "
           "href=\"data:image/png;base64,"
        << Base64(LevelsPng(world, ImageStep(world))) << "\"/>\n";
    WritePaths(out, world);
    WriteDots(out, world);
    out << "</svg>\n";
    WriteLegend(out, world, totals, static_cast<int>(legendTop), static_cast<int>(mapWidth));
    out << "</svg>\n";
}

}  // namespace torvasin::arena
