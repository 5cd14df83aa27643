// The table of a match's games (--games): a row per game, in game order,
// CSV or JSON Lines; and the CSV read back, to join the parts of a match
// played on several machines (--from-games).
//
// Columns, for sides 1 to N (side 1 is the side named with --kind Amber):
//   game, seed, round           the game (from 1), its seed, and its round
//                               within the seed (from 1; 1 is the seed's
//                               first game, each next one turns the places)
//   sideS_library, sideS_place, sideS_alive, sideS_failed
//                               per side: its library as --kind gave it,
//                               the kind whose place it took, its organisms
//                               alive at the end, its failed turns
//   end, end_side, end_tick     played, crash or hang; for a crash or a
//                               hang the side and the tick whose turn ended
//                               the game (empty when not known)
//   score                       side 1's score against side 2 in this game:
//                               1, 0.5 or 0; empty unless played
// Alive, failed and score are empty (null) in a game that did not end.
//
// Before the header, lines that CSV readers skip as comments say what the
// games were played with (in JSON Lines, a first object "played_with"):
//   # torvasin-arena match games, played with:
//   # version: torvasin-arena 0.1.0
//   # world: --width 256 --height 256 --organisms 100 --ticks 200 --turn-limit 2000
//   # side 1 sha-256: 64 hexadecimal digits, one line per side
#ifndef TORVASIN_ARENA_MATCH_GAMES_TABLE_H
#define TORVASIN_ARENA_MATCH_GAMES_TABLE_H

#include <ostream>
#include <string>
#include <vector>

#include "match/Game.h"
#include "match/MatchOptions.h"
#include "match/Report.h"
#include "outputs/Rows.h"

namespace torvasin::arena::match {

// JSON Lines for a name ending in ".jsonl" (in any case), CSV otherwise.
RowFormat GamesFormat(const std::string& path);

// The lines of what the games were played with, then the header line (CSV;
// JSON Lines has no header).
void WriteGamesHeader(std::ostream& out, RowFormat format, const MatchOptions& options,
                      const std::vector<SideLibrary>& libraries);
// One game's row; `game` is its number in this table.
void WriteGameRow(std::ostream& out, RowFormat format, const MatchOptions& options,
                  std::int64_t game, const GameResult& result);
// The last line of a table that an interrupt cut short: "# interrupted
// after F of N games" in CSV, {"interrupted":{"finished":F,"games":N}} in
// JSON Lines.
void WriteGamesInterrupted(std::ostream& out, RowFormat format, std::int64_t finished,
                           std::int64_t games);

// The games of CSV tables written by matches of these options over parts
// of its seeds, in game order (the caller checks that none is missing).
// Lines may end in CRLF. Throws BadInput naming the file and the line, and
// the first difference, when a table is not one of this match (played with
// another version, world or library bytes, another header, other libraries
// or places, a seed outside the range), a row cannot be (more alive than
// organisms, a score or an end that disagrees with the counts, a game
// number out of its place in the table), a game is given twice, or a table
// was cut short by an interrupt.
std::vector<GameResult> ReadGames(const MatchOptions& options,
                                  const std::vector<SideLibrary>& libraries,
                                  const std::vector<std::string>& paths);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_GAMES_TABLE_H
