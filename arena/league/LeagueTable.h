// The table of a league's games (--games): a row per game, pairing by
// pairing in the league's order and game by game within each, CSV; and the
// tables read back, to resume a league or to join its parts.
//
// Before the header, lines that CSV readers skip as comments say what the
// games were played with:
//   # torvasin-arena league games, played with:
//   # version: torvasin-arena 0.1.0
//   # world: --width 256 --height 256 --organisms 100 --ticks 200 --turn-limit 2000
//   # entrant NAME sha-256: 64 hexadecimal digits, one line per entrant
// Columns:
//   pairing, a, b        the pairing (from 1) and its entrants, a in Amber's
//                        place in each seed's first game
//   game, seed, round    the game within the pairing (from 1: seed by seed,
//                        two a seed), its seed, its round (1 or 2)
//   a_place              the kind whose organisms a drove
//   a_alive, a_failed, b_alive, b_failed
//                        organisms alive at the end and failed turns;
//                        empty unless played
//   end, end_entrant, end_tick
//                        played, crash, hang or violation; for the others
//                        the entrant and the tick whose turn ended the game
//   score                a's score against b: 1, 0.5 or 0; empty unless
//                        played
#ifndef TORVASIN_ARENA_LEAGUE_LEAGUE_TABLE_H
#define TORVASIN_ARENA_LEAGUE_LEAGUE_TABLE_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "league/LeagueOptions.h"
#include "match/Game.h"

namespace torvasin::arena::league {

// The games known, by (pairing, game), each with its alive and failed by
// side (a, b) and its end side 0 (a) or 1 (b).
using LeagueGames = std::map<std::pair<int, std::int64_t>, match::GameResult>;

// The libraries' SHA-256, by entrant.
void WriteLeagueTable(std::ostream& out, const LeagueOptions& options,
                      const std::vector<std::string>& hashes, const LeagueGames& games);

// Adds the games of these tables to `games`. Throws BadInput naming the
// file, the line and the first difference when a table was played with
// another version, world or library bytes, a row is not a game of this
// league (entrants not paired in it, a seed outside its range) or cannot be
// (more alive than organisms, a score the counts do not give), or a game is
// given twice (`twice` refuses a game already known, for a join).
void ReadLeagueTables(const LeagueOptions& options, const std::vector<std::string>& hashes,
                      const std::vector<std::string>& paths, bool twice, LeagueGames& games);

}  // namespace torvasin::arena::league

#endif  // TORVASIN_ARENA_LEAGUE_LEAGUE_TABLE_H
