// The league's page: the ratings as a chart, the cross table, the ledgers
// and every game with the command that plays it again.
#include <algorithm>
#include <cmath>

#include "adapter/ProgramName.h"
#include "league/LeagueReport.h"
#include "program/RunCommand.h"
#include "program/WorldOptions.h"

namespace torvasin::arena::league {
namespace {

// Goes through the text once, so the '&' of an entity it has written is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". The apostrophe is left as it is, so the result belongs in element text
// or in an attribute within double quotes.
std::string Html(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// The standings and the games must come from these same options: rows are found by entrant index,
// and a game's pairing by its number in Pairings.
void WriteLeaguePage(std::ostream& out, const LeagueOptions& options, const Standings& standings,
                     const LeagueGames& games) {
    const std::size_t n = options.entrants.size();
    // Both ends start at 0, so the anchor's rating is on the chart even when the intervals all lie
    // to one side of it.
    double low = 0, high = 0;
    for (const Rating& rating : standings.rated.ratings) {
        low = std::min(low, rating.low);
        high = std::max(high, rating.high);
    }
    // At least 1, or ratings that are all 0 would divide by zero in `x`.
    const double span = std::max(1.0, high - low);
    // Maps `low` to 160, just right of the names, and a span of ratings to 600 units. With low
    // -200 and high 100, a rating of 0 lands at 160 + 200 / 300 * 600 = 560.
    const auto x = [&](double value) { return 160 + (value - low) / span * 600; };
    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>League</title>"
           "<style>body{font:15px/1.5 sans-serif;color:#1b1b1b;max-width:60em;margin:1em auto;"
           "padding:0 1em}table{border-collapse:collapse}td,th{border:1px solid #999;padding:"
           "2px 8px;text-align:right}th:first-child,td:first-child{text-align:left}code{font-size:"
           "13px;overflow-wrap:anywhere}</style></head><body>\n";
    out << "<h1>League</h1>\n<p>" << Html(LeagueCommand(options)) << "</p>\n";
    out << "<h2>Ratings (Elo, 95 % intervals by a bootstrap over seeds)</h2>\n";
    // A row takes 30 units and the axis labels the rest. Three entrants give a height of 130: rows
    // at 25, 55 and 85, grid lines down to 110, labels at 125.
    const std::size_t height = 30 * n + 40;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"" << height
        << "\" role=\"img\" aria-label=\"ratings with their 95 % intervals\">\n";
    // Starts at the first multiple of 100 not below `low`: -250 gives -200. As low <= 0 <= high,
    // the line at 0 is drawn whatever the ratings are.
    for (int tick = static_cast<int>(std::ceil(low / 100)) * 100; tick <= high; tick += 100) {
        out << "<line x1=\"" << Fixed(x(tick), 1) << "\" x2=\"" << Fixed(x(tick), 1)
            << "\" y1=\"10\" y2=\"" << height - 20 << "\" stroke=\"#ccc\"/><text x=\""
            << Fixed(x(tick), 1) << "\" y=\"" << height - 5
            << "\" font-size=\"12\" text-anchor=\"middle\">" << tick << "</text>\n";
    }
    // `rank` sets the row and `k` the entrant; the ratings are kept by entrant, not by rank.
    for (std::size_t rank = 0; rank < n; ++rank) {
        const int k = standings.order[rank];
        const Rating& rating = standings.rated.ratings[static_cast<std::size_t>(k)];
        const double y = 25 + 30.0 * static_cast<double>(rank);
        out << "<text x=\"150\" y=\"" << Fixed(y + 4, 1)
            << "\" font-size=\"13\" text-anchor=\"end\">"
            << Html(options.entrants[static_cast<std::size_t>(k)].name) << "</text>"
            << "<line x1=\"" << Fixed(x(rating.low), 1) << "\" x2=\"" << Fixed(x(rating.high), 1)
            << "\" y1=\"" << Fixed(y, 1) << "\" y2=\"" << Fixed(y, 1)
            << "\" stroke=\"#1f5fa8\" stroke-width=\"3\"/><circle cx=\""
            << Fixed(x(rating.rating), 1) << "\" cy=\"" << Fixed(y, 1)
            << "\" r=\"5\" fill=\"#1b1b1b\"/>\n";
    }
    out << "</svg>\n<h2>Cross table (the row's score against the "
           "column's)</h2>\n<table><tr><th></th>";
    for (std::size_t k = 0; k < n; ++k) out << "<th>" << Html(options.entrants[k].name) << "</th>";
    out << "</tr>\n";
    for (std::size_t a = 0; a < n; ++a) {
        out << "<tr><td>" << Html(options.entrants[a].name) << "</td>";
        for (std::size_t b = 0; b < n; ++b) {
            // No games are counted between two entrants that a gauntlet does not pair, or whose
            // seeds were all left out; such a cell stays empty instead of dividing by zero.
            const std::int64_t count = standings.games[a][b];
            out << "<td>"
                << (a == b || count == 0
                        ? ""
                        : Fixed(standings.points[a][b] / static_cast<double>(count), 4))
                << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</table>\n<h2>Ledgers</h2>\n<table><tr><th>entrant</th><th>games</th><th>crashes</th>"
           "<th>hangs</th><th>violations</th><th>failed turns</th></tr>\n";
    // Stops before the extra ledger at index n, which holds the ends that no side caused.
    for (std::size_t k = 0; k < n; ++k) {
        const Ledger& ledger = standings.ledgers[k];
        out << "<tr><td>" << Html(options.entrants[k].name) << "</td><td>" << ledger.games
            << "</td>";
        for (const match::GameEnd end :
             {match::GameEnd::kCrashed, match::GameEnd::kHung, match::GameEnd::kViolation}) {
            out << "<td>" << ledger.ends[static_cast<std::size_t>(end)] << "</td>";
        }
        out << "<td>" << ledger.failedTurns << "</td></tr>\n";
    }
    out << "</table>\n<h2>Games, each with the command that plays it again and writes its replay "
           "page</h2>\n";
    const std::vector<std::pair<int, int>> pairings = options.Pairings();
    // The same for all games, so it is joined once; the seed and the two kinds are added for each
    // game below.
    std::string world;
    for (const std::string& word : WorldWords(options.world, options.ticks, WorldUser::kGames)) {
        world += " " + word;
    }
    // The pairing whose list is open, -1 before the first. The grouping needs a pairing's games to
    // follow one another in `games`.
    int open = -1;
    for (const auto& [key, game] : games) {
        const auto [a, b] = pairings[static_cast<std::size_t>(key.first)];
        if (key.first != open) {
            if (open >= 0) out << "</ul></details>\n";
            open = key.first;
            out << "<details><summary>" << Html(options.entrants[static_cast<std::size_t>(a)].name)
                << " against " << Html(options.entrants[static_cast<std::size_t>(b)].name)
                << "</summary><ul>\n";
        }
        // The second round swaps the places, so the command has to swap the libraries too, or it
        // would play the other game of the seed.
        const std::string& amber =
            options.entrants[static_cast<std::size_t>(game.round == 0 ? a : b)].path;
        const std::string& cobalt =
            options.entrants[static_cast<std::size_t>(game.round == 0 ? b : a)].path;
        // Words are quoted for the shell here and escaped for the page only when written below, so
        // that what a browser shows can be pasted. The third game of the first pairing writes
        // game-1-3.html.
        const std::string command = "torvasin-arena" + world + " --seed " +
                                    std::to_string(game.seed) + " --kind " +
                                    ShellWord("Amber=" + amber) + " --kind " +
                                    ShellWord("Cobalt=" + cobalt) + " --no-svg --html " +
                                    ShellWord("game-" + std::to_string(key.first + 1) + "-" +
                                              std::to_string(key.second) + ".html");
        out << "<li>seed " << game.seed << ", round " << game.round + 1 << ", "
            << match::GameEndName(game.end);
        // The counts are entrant a's and then b's in both rounds, the order of the summary line
        // and the one Score reads, not Amber's and Cobalt's.
        if (game.end == match::GameEnd::kPlayed)
            out << " " << game.alive[0] << " to " << game.alive[1];
        out << ": <code>" << Html(command) << "</code></li>\n";
    }
    // Closes the last pairing's list; with no games none was opened.
    if (open >= 0) out << "</ul></details>\n";
    out << "</body></html>\n";
}

}  // namespace torvasin::arena::league
