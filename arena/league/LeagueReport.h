// A league's standings from its games: each pairing's seeds scored (a
// side's own crash, hang or violation its forfeit, as in a match), the
// cross table, each entrant's ledger, the ratings; and what is written of
// them: the report, the ratings file (CSV or JSON) and the page.
#ifndef TORVASIN_ARENA_LEAGUE_LEAGUE_REPORT_H
#define TORVASIN_ARENA_LEAGUE_LEAGUE_REPORT_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "league/LeagueOptions.h"
#include "league/LeagueTable.h"
#include "league/Ratings.h"

namespace torvasin::arena::league {

struct Ledger {
    std::int64_t games = 0;
    std::array<std::int64_t, match::kGameEndCount> ends{};  // by GameEnd; played unused
    std::int64_t failedTurns = 0;
};

struct Standings {
    std::vector<SeedResult> results;
    std::vector<std::vector<double>> points;  // [a][b]: a's points against b
    std::vector<std::vector<std::int64_t>> games;
    std::vector<Ledger> ledgers;  // by entrant, and one more for a side not known
    std::int64_t seedsLeftOut = 0;
    std::array<std::int64_t, match::kGameEndCount> ends{};
    LeagueRatings rated;
    std::vector<bool> connected;
    std::vector<int> order;  // entrants by rating, best first
};

Standings Score(const LeagueOptions& options, const LeagueGames& games);

// x with the given decimals (and a sign), with no sign on a value that
// rounds to zero.
std::string Fixed(double x, int decimals, bool sign = false);

std::string FormatLeagueReport(const LeagueOptions& options, const std::vector<std::string>& hashes,
                               const Standings& standings, std::int64_t gamesTaken);
void WriteRatings(std::ostream& out, const LeagueOptions& options, const Standings& standings,
                  bool json);
// LeaguePage.cpp.
void WriteLeaguePage(std::ostream& out, const LeagueOptions& options, const Standings& standings,
                     const LeagueGames& games);

}  // namespace torvasin::arena::league

#endif  // TORVASIN_ARENA_LEAGUE_LEAGUE_REPORT_H
