/*
 * Turns the games of a league into standings, and the standings into the text report and the
 * ratings file. The Score that takes the games comes first: it adds up points and ledgers by
 * entrant index, passes the seeds' results to the rating fit and sorts the entrants into `order`.
 * FormatLeagueReport and WriteRatings then only read, walking `order` for the ranks and using the
 * small helpers for an entrant's totals. All of them need the same options, since the indices mean
 * places in its entrants.
 */
#include "league/LeagueReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "adapter/ProgramName.h"
#include "match/Report.h"
#include "program/CommandLine.h"
#include "program/RunCommand.h"
#include "program/WorldOptions.h"

namespace torvasin::arena::league {

std::string Fixed(double x, int decimals, bool sign) {
    char text[64];
    // The two formats differ only in the '+' flag, which gives positive values a sign as well. A
    // result longer than the buffer is cut, not written past its end.
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, x);
    std::string result = text;
    // No sign on a value that rounds to zero.
    if ((result[0] == '+' || result[0] == '-') &&
        result.find_first_not_of("+-0.") == std::string::npos) {
        // -0.04 at one decimal prints as "-0.0", made up of nothing but signs, zeros and the
        // point, and becomes "0.0". -0.06 prints as "-0.1", where the 1 is found, and keeps its
        // sign.
        result.erase(0, 1);
    }
    return result;
}

namespace {

// The seed of the bootstrap: fixed, so that the ratings are the same
// wherever they are made.
constexpr std::uint64_t kBootstrapSeed = 1;

using match::Padded;
using match::Percent;

// Returns the text with its quotes around it. Bytes from 0x80 up pass unchanged, so UTF-8 text
// stays UTF-8.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An entrant's share of the points over all its opponents together, so an opponent met more often
// weighs more: 3 of 4 against one and 1 of 2 against another is 4 / 6, not the mean of 0.75 and
// 0.5. With no games counted it is 0.5, which avoids dividing by zero.
double Score(const Standings& standings, int entrant) {
    double points = 0;
    std::int64_t games = 0;
    for (std::size_t other = 0; other < standings.points.size(); ++other) {
        points += standings.points[static_cast<std::size_t>(entrant)][other];
        games += standings.games[static_cast<std::size_t>(entrant)][other];
    }
    return games == 0 ? 0.5 : points / static_cast<double>(games);
}

// Counts the games that were scored. The ledger's `games` can be larger, as it includes the games
// of seeds left out.
std::int64_t GamesOf(const Standings& standings, int entrant) {
    const auto& row = standings.games[static_cast<std::size_t>(entrant)];
    // The start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(row.begin(), row.end(), std::int64_t{0});
}

// The probability that an entrant is better than the next one down, or
// nothing for the last.
std::optional<double> BetterThanNext(const Standings& standings, std::size_t rank) {
    // Written as rank + 1 rather than size() - 1, which would wrap around for an empty order.
    if (rank + 1 >= standings.order.size()) return std::nullopt;
    return standings.rated.better[static_cast<std::size_t>(standings.order[rank])]
                                 [static_cast<std::size_t>(standings.order[rank + 1])];
}

}  // namespace

// Works seed by seed, not game by game: the two games of a pairing's seed count together or not at
// all. Needs each game of each pairing to be in `games`; at() throws for a missing one.
Standings Score(const LeagueOptions& options, const LeagueGames& games) {
    const std::size_t n = options.entrants.size();
    Standings standings;
    standings.points.assign(n, std::vector<double>(n, 0));
    standings.games.assign(n, std::vector<std::int64_t>(n, 0));
    // One ledger more than there are entrants: the last takes the games that ended early with no
    // side to blame.
    standings.ledgers.assign(n + 1, Ledger{});
    const std::vector<std::pair<int, int>> pairings = options.Pairings();
    for (int p = 0; p < static_cast<int>(pairings.size()); ++p) {
        const auto [a, b] = pairings[static_cast<std::size_t>(p)];
        const int sides[2] = {a, b};
        for (std::int64_t seed = 0; seed < options.seeds; ++seed) {
            // Entrant a's half points over the seed's two games, 0 to 4: a win is 2, a draw 1.
            // Whole numbers keep the sum exact.
            int halfPoints = 0;
            bool scored = true;
            // Games are numbered from 1, two a seed: seed 0 has games 1 and 2, seed 1 has 3 and 4.
            // The sides of a result go by entrant, so the swapped places need no care here.
            for (std::int64_t g = 2 * seed + 1; g <= 2 * seed + 2; ++g) {
                const match::GameResult& game = games.at({p, g});
                ++standings.ends[static_cast<std::size_t>(game.end)];
                // Counted before the end is looked at, so the ledgers also cover games whose seed
                // is then left out.
                ++standings.ledgers[static_cast<std::size_t>(a)].games;
                ++standings.ledgers[static_cast<std::size_t>(b)].games;
                if (game.end == match::GameEnd::kPlayed) {
                    // Failed turns are added up from the games played to the end; one that ended
                    // early adds to `ends` instead.
                    for (int side = 0; side < 2; ++side) {
                        standings.ledgers[static_cast<std::size_t>(sides[side])].failedTurns +=
                            game.failed[static_cast<std::size_t>(side)];
                    }
                    halfPoints += match::HalfPoints(match::Compare(game.alive[0], game.alive[1]));
                    continue;
                }
                const std::size_t ledger =
                    game.endSide >= 0 ? static_cast<std::size_t>(sides[game.endSide]) : n;
                ++standings.ledgers[ledger].ends[static_cast<std::size_t>(game.end)];
                // A game ended by side 0 gives a nothing, one ended by side 1 gives a the full 2.
                // With no side to blame nobody can be given the loss, so the seed is left out even
                // when forfeits count as losses.
                if (options.forfeits == match::Forfeits::kLoss && game.endSide >= 0) {
                    halfPoints += game.endSide == 0 ? 0 : 2;
                } else {
                    // Does not leave the loop: the seed's other game still has to go into the
                    // ledgers.
                    scored = false;
                }
            }
            if (!scored) {
                // Both games go, also one that was played: a single game would count one entrant's
                // place without the swapped game that balances it.
                ++standings.seedsLeftOut;
                continue;
            }
            // If a wins one game and draws the other, halfPoints is 3: a gets 1.5 points and b the
            // remaining 0.5. The two entries of a pairing add up to its games, 2 a seed.
            const double points = halfPoints / 2.0;
            // The seed is kept as its index from 0, not as its value in the world, to go with the
            // number of seeds handed to RateLeague.
            standings.results.push_back({a, b, seed, points, 2});
            standings.points[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] += points;
            standings.points[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] +=
                2 - points;
            standings.games[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] += 2;
            standings.games[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] += 2;
        }
    }
    const int entrants = static_cast<int>(n);
    // Comes after all pairings, since the ratings are fitted to the whole league at once.
    standings.rated = RateLeague(entrants, options.anchor, options.seeds, standings.results,
                                 static_cast<int>(options.draws), kBootstrapSeed);
    // Judged by the results that counted: a pairing whose seeds were all left out links nobody.
    standings.connected = ConnectedToAnchor(entrants, options.anchor, standings.results);
    standings.order.resize(n);
    std::iota(standings.order.begin(), standings.order.end(), 0);
    // Highest rating first. The sort is stable over indices filled in ascending order, so equal
    // ratings keep the order in which the entrants were given.
    std::stable_sort(standings.order.begin(), standings.order.end(), [&](int x, int y) {
        return standings.rated.ratings[static_cast<std::size_t>(x)].rating >
               standings.rated.ratings[static_cast<std::size_t>(y)].rating;
    });
    return standings;
}

// `hashes` has one entry an entrant, in the order of options.entrants; it is indexed without a
// check.
std::string FormatLeagueReport(const LeagueOptions& options, const std::vector<std::string>& hashes,
                               const Standings& standings, std::int64_t gamesTaken) {
    std::ostringstream out;
    const std::size_t n = options.entrants.size();
    const std::size_t pairings = options.Pairings().size();
    // The last seed is the first plus seeds - 1: 5 seeds from 100 print as 100 to 104.
    // ValidateLeague has made sure that this sum does not wrap around.
    out << kProgram << " league: " << options.world.width << 'x' << options.world.height
        << " grid, " << options.world.perKind << " organisms a side, " << options.ticks
        << " ticks, seeds " << options.world.seed << " to "
        << options.world.seed + static_cast<std::uint64_t>(options.seeds - 1) << ", "
        << (options.gauntlet >= 0
                ? "a gauntlet of " +
                      options.entrants[static_cast<std::size_t>(options.gauntlet)].name
                : std::string("a round robin"))
        << " of " << n << " entrants (" << pairings << " pairings), 2 games a seed a pairing\n";
    out << "version: " << kProgram << ' ' << Version() << '\n';
    out << "command: " << LeagueCommand(options) << '\n';
    // A sandbox that is not the whole one is said, as a run's summary says it.
    if (const host::sandbox::Kind kind = options.sandbox.Kind();
        options.sandbox.off || kind == host::sandbox::Kind::kLimitsOnly) {
        out << "sandbox: " << host::sandbox::KindText(kind) << '\n';
    }
    // 9 is the heading's 7 letters and 2 spaces; a longer name or path widens its column to its
    // own length and 2 spaces.
    std::size_t name = 9, library = 9;
    for (const Entrant& entrant : options.entrants) {
        name = std::max(name, entrant.name.size() + 2);
        library = std::max(library, entrant.path.size() + 2);
    }
    out << Padded("entrant", name) << Padded("library", library) << "sha-256\n";
    for (std::size_t k = 0; k < n; ++k) {
        out << Padded(options.entrants[k].name, name) << Padded(options.entrants[k].path, library)
            << hashes[k] << '\n';
    }
    out << "rule: more organisms alive at the end wins, as many is a draw; each pairing plays "
           "each seed twice on the same world, the places swapped\n";
    out << (options.forfeits == match::Forfeits::kLoss
                ? "forfeits: a game that an entrant's own turn ended (its crash, hang or sandbox "
                  "violation) is its loss\n"
                : "forfeits: a pairing's seed with a game that an entrant's own turn ended is "
                  "left out\n");
    out << "ratings: Elo, Bradley-Terry by maximum likelihood over every game at once (a draw "
           "half a win, one virtual drawn game a pairing), "
        << options.entrants[static_cast<std::size_t>(options.anchor)].name
        << " at 0; intervals 95 %, the rating +- 1.96 standard deviations of a bootstrap over "
           "seeds ("
        << options.draws
        << " draws, seeded); better than next: the share of draws that rate it above the next\n";
    out << "games: " << gamesTaken << " (" << pairings << " pairings x " << options.seeds
        << " seeds x 2): " << standings.ends[static_cast<std::size_t>(match::GameEnd::kPlayed)]
        << " played, " << standings.ends[static_cast<std::size_t>(match::GameEnd::kCrashed)]
        << " crashed, " << standings.ends[static_cast<std::size_t>(match::GameEnd::kHung)]
        << " hung, " << standings.ends[static_cast<std::size_t>(match::GameEnd::kViolation)]
        << " broke a sandbox rule";
    if (standings.seedsLeftOut > 0) {
        out << "; " << standings.seedsLeftOut << " pairings' seeds left out";
    }
    out << '\n';
    out << "rank  " << Padded("entrant", name)
        << "rating  95 % interval        better than next   games   score\n";
    for (std::size_t rank = 0; rank < n; ++rank) {
        const int k = standings.order[rank];
        const Rating& rating = standings.rated.ratings[static_cast<std::size_t>(k)];
        const bool anchor = k == options.anchor;
        // The anchor is at 0 by definition, so an interval around it would say nothing.
        std::string interval =
            anchor ? "(anchor)"
                   : "[" + Fixed(rating.low, 1, true) + ", " + Fixed(rating.high, 1, true) + "]";
        const std::optional<double> next = BetterThanNext(standings, rank);
        char games[64];
        // The casts make the arguments fit %lld on platforms where the 64-bit type is long.
        std::snprintf(games, sizeof games, "%7lld  %.4f",
                      static_cast<long long>(GamesOf(standings, k)), Score(standings, k));
        out << Padded(std::to_string(rank + 1), 6)
            << Padded(options.entrants[static_cast<std::size_t>(k)].name, name)
            << Padded(Fixed(rating.rating, 1, true), 8) << Padded(interval, 21)
            << Padded(next ? Percent(*next) : "", 16) << games << '\n';
    }
    // Each name brings its own leading space, so the list can follow the colon directly, and an
    // empty string means that all entrants are connected.
    std::string apart;
    for (std::size_t k = 0; k < n; ++k) {
        if (!standings.connected[k]) apart += " " + options.entrants[k].name;
    }
    out << (apart.empty()
                ? "connected: every entrant's games link it to the anchor\n"
                : "not connected to the anchor, their ratings not comparable:" + apart + "\n");
    out << "cross table: the row's score against the column's, over their games\n";
    out << Padded("", name);
    for (std::size_t k = 0; k < n; ++k) out << Padded(options.entrants[k].name, 9);
    out << '\n';
    for (std::size_t a = 0; a < n; ++a) {
        out << Padded(options.entrants[a].name, name);
        for (std::size_t b = 0; b < n; ++b) {
            // A dash stands for the diagonal and for two entrants with no counted games, where the
            // division would be by zero.
            const std::int64_t games = standings.games[a][b];
            out << Padded(a == b || games == 0
                              ? "-"
                              : Fixed(standings.points[a][b] / static_cast<double>(games), 4),
                          9);
        }
        out << '\n';
    }
    out << "ledgers: " << Padded("entrant", name)
        << "  games    crashes      hangs  violations  failed turns\n";
    // Goes one past the entrants, to the ledger of ends that no side caused.
    for (std::size_t k = 0; k <= n; ++k) {
        const Ledger& ledger = standings.ledgers[k];
        // That last row appears only if one of its counts is not zero. Its `games` cannot tell, as
        // Score does not count games there.
        if (k == n && ledger.ends == std::array<std::int64_t, match::kGameEndCount>{}) break;
        char row[160];
        std::snprintf(
            row, sizeof row, "%7lld %10lld %10lld %11lld %13lld\n",
            static_cast<long long>(ledger.games),
            static_cast<long long>(ledger.ends[static_cast<std::size_t>(match::GameEnd::kCrashed)]),
            static_cast<long long>(ledger.ends[static_cast<std::size_t>(match::GameEnd::kHung)]),
            static_cast<long long>(
                ledger.ends[static_cast<std::size_t>(match::GameEnd::kViolation)]),
            static_cast<long long>(ledger.failedTurns));
        // The name is looked up only for a real entrant; index n lies past the end of the list.
        out << "         " << Padded(k == n ? "?" : options.entrants[k].name, name) << row;
    }
    return out.str();
}

// Writes the same values in the same order in both forms, a JSON object or CSV rows, so a new
// column has to go into the heading, the JSON branch and the CSV branch alike.
void WriteRatings(std::ostream& out, const LeagueOptions& options, const Standings& standings,
                  bool json) {
    const std::size_t n = options.entrants.size();
    if (json)
        out << "{\"anchor\":"
            << Json(options.entrants[static_cast<std::size_t>(options.anchor)].name)
            << ",\"level\":0.95,\"ratings\":[";
    else
        out << "rank,entrant,rating,lower,upper,better_than_next,games,score,crashes,hangs,"
               "violations,failed_turns\n";
    for (std::size_t rank = 0; rank < n; ++rank) {
        const int k = standings.order[rank];
        const Rating& rating = standings.rated.ratings[static_cast<std::size_t>(k)];
        const Ledger& ledger = standings.ledgers[static_cast<std::size_t>(k)];
        // The last rank has no next one: null in JSON, an empty field in CSV, so that the number
        // of columns stays the same.
        const std::optional<double> next = BetterThanNext(standings, rank);
        const std::string& name = options.entrants[static_cast<std::size_t>(k)].name;
        const auto end = [&ledger](match::GameEnd e) {
            return std::to_string(ledger.ends[static_cast<std::size_t>(e)]);
        };
        if (json) {
            // The comma goes before each object but the first, which leaves none after the last.
            out << (rank == 0 ? "" : ",") << "{\"rank\":" << rank + 1
                << ",\"entrant\":" << Json(name) << ",\"rating\":" << Fixed(rating.rating, 2)
                << ",\"lower\":" << Fixed(rating.low, 2) << ",\"upper\":" << Fixed(rating.high, 2)
                << ",\"better_than_next\":" << (next ? Fixed(*next, 4) : "null")
                << ",\"games\":" << GamesOf(standings, k)
                << ",\"score\":" << Fixed(Score(standings, k), 4)
                << ",\"crashes\":" << end(match::GameEnd::kCrashed)
                << ",\"hangs\":" << end(match::GameEnd::kHung)
                << ",\"violations\":" << end(match::GameEnd::kViolation)
                << ",\"failed_turns\":" << ledger.failedTurns << "}";
        } else {
            // The name needs no quotes because ValidateLeague admits only letters, digits, '-',
            // '_' and '.'; a wider set there would call for quoting here.
            out << rank + 1 << ',' << name << ',' << Fixed(rating.rating, 2) << ','
                << Fixed(rating.low, 2) << ',' << Fixed(rating.high, 2) << ','
                << (next ? Fixed(*next, 4) : "") << ',' << GamesOf(standings, k) << ','
                << Fixed(Score(standings, k), 4) << ',' << end(match::GameEnd::kCrashed) << ','
                << end(match::GameEnd::kHung) << ',' << end(match::GameEnd::kViolation) << ','
                << ledger.failedTurns << '\n';
        }
    }
    if (json) out << "]}\n";
}

}  // namespace torvasin::arena::league
