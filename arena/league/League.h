// `torvasin-arena league`: two to any number of plug-ins, every pairing
// (or a gauntlet's) played as a two-sided match on the same paired seeds,
// rated all at once.
//
// The folder:
//   League.h        LeagueMain: parse, check, play the games missing or join, report
//   LeagueOptions.h the options, the pairings and each pairing's match
//   LeagueTable.h   the table of games, written and read back (resume, join)
//   LeagueReport.h  the standings: results by seed, ledgers, the report, the
//                   ratings file and the page
//   Ratings.h       the Bradley-Terry fit and its bootstrap, pure functions
//
// Each pairing's games are the match's (match/GameWorkers.h): a process
// a game, whatever the match's processes are given (a sandbox included).
#ifndef TORVASIN_ARENA_LEAGUE_LEAGUE_H
#define TORVASIN_ARENA_LEAGUE_LEAGUE_H

#include "program/Run.h"

namespace torvasin::arena::league {

// The subcommand, argv[0] being "league". Returns the exit status: 0; 2
// for bad input; 1 when an output could not be written or a game's process
// failed on its own; 130 when interrupted (the games finished are kept in
// --games, so that running again plays the rest).
int LeagueMain(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena::league

#endif  // TORVASIN_ARENA_LEAGUE_LEAGUE_H
