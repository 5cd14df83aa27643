// One game of a match: what a worker process plays and leaves behind, and
// how the match reads a game's end from the worker.
//
// Every game runs in a process of its own, so that a plug-in that crashes,
// hangs or exits ends its game and not the match. The worker plays game g
// of the match (its seed and round, MatchOptions::SeedOf and RoundOf) with
// each side's library driving the kind of its place in that round, writes
// "FOLDER/g.game" and exits 0. A turn that runs past --turn-limit is ended
// by a watchdog: it says which turn on standard error ("turn hung") and
// ends the process with kExitHung. A crash is reported by the fatal signal
// handlers ("turn failed: signal ..."), an exit() inside a turn by an exit
// handler ("turn ended the process"); the match reads that line.
#ifndef TORVASIN_ARENA_MATCH_GAME_H
#define TORVASIN_ARENA_MATCH_GAME_H

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/MatchOptions.h"
#include "program/Run.h"

namespace torvasin::arena::match {

// The status of a worker whose turn hung.
inline constexpr int kExitHung = 124;

// How a game ended: played to its last tick, or ended by a turn of one side
// (its crash, its hang, a rule of the sandbox it broke). Every end but
// kPlayed is the forfeit of the side whose turn it was, so a new end is a
// row of kGameEnds and a value here, and nothing else changes.
enum class GameEnd { kPlayed, kCrashed, kHung, kViolation };
struct GameEndRow {
    GameEnd end;
    const char* name;    // in the games table's end column
    const char* plural;  // in the report's and the ledgers' columns
};
inline constexpr GameEndRow kGameEnds[] = {{GameEnd::kPlayed, "played", "played"},
                                           {GameEnd::kCrashed, "crash", "crashes"},
                                           {GameEnd::kHung, "hang", "hangs"},
                                           {GameEnd::kViolation, "violation", "violations"}};
inline constexpr std::size_t kGameEndCount = std::size(kGameEnds);
const char* GameEndName(GameEnd end);  // "played", "crash", "hang", "violation"
// The end of this name; nothing for another name.
std::optional<GameEnd> GameEndOfName(std::string_view name);

struct GameResult {
    std::int64_t game = 0;  // from 1
    std::uint64_t seed = 0;
    int round = 0;
    GameEnd end = GameEnd::kPlayed;
    // By side; empty unless the game was played to its end.
    std::vector<std::int64_t> alive;
    std::vector<std::int64_t> failed;  // failed turns
    // A crash or a hang: the side whose turn it was (-1 when not known) and
    // the tick (0 when not known).
    int endSide = -1;
    std::int64_t endTick = 0;
};

// The worker: plays options.workerGame and leaves its result in the
// folder; the exit status (130 when interrupted).
int PlayGame(const MatchOptions& options, const Console& console);

// The result a worker left in the folder (FOLDER/g.game); throws
// std::runtime_error when it is missing or malformed.
GameResult ReadGameResult(const MatchOptions& options, const std::string& folder,
                          std::int64_t game);

// What a worker's nonzero exit status means for its game: the game's crash
// or hang, with the side and the tick from the last line of its standard
// error where it names them; nothing when the worker failed on its own (exit
// status 1 or 2 without such a line), and the match then fails with its
// message.
std::optional<GameResult> FailedGame(const MatchOptions& options, std::int64_t game, int status,
                                     const std::string& lastLine);

// The path of one of a game worker's files: "FOLDER/g.WHAT".
std::string GameWorkerFile(const std::string& folder, std::int64_t game, const char* what);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_GAME_H
