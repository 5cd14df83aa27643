// `torvasin-arena match`: plug-ins against each other over a range of
// seeds, each seed played once per side with the sides' places turned
// between its games, and a report that says which is better and how sure
// that is.
//
// The folder:
//   Match.h         MatchMain: parse, check, play or join, report
//   MatchOptions.h  the options, their checks and the match's command
//   Game.h          one game in a worker process, and how it ended
//   GameWorkers.h   the games in processes, taken in game order
//   Scoring.h       the games gathered into sets and scored, the SPRT
//   Statistics.h    the statistics, pure functions of the counts
//   Report.h        the report
//   GamesTable.h    the table of games, written and read back
//   GamesCsv.h      the reader of tables of games, the league's too
//   Sha256.h        the hash that names each library
#ifndef TORVASIN_ARENA_MATCH_MATCH_H
#define TORVASIN_ARENA_MATCH_MATCH_H

#include "program/Run.h"

namespace torvasin::arena::match {

// The subcommand, argv[0] being "match". The report goes to standard
// output (and --summary), the games to --games; errors, and on a terminal
// a progress line, to standard error. Returns the exit status: 0; 2 for bad
// input; 1 when an output could not be written or a worker failed on its
// own; 130 when interrupted.
int MatchMain(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_MATCH_H
