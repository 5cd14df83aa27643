// The games of a match in processes of their own, at most --jobs at a time:
// each is the program again with the match's arguments and --match-game
// G:FOLDER (Game.h). Their results are taken strictly in game order, so
// that what the match writes, and where an SPRT stops it, does not depend
// on how many ran at once or which ended first.
#ifndef TORVASIN_ARENA_MATCH_GAME_WORKERS_H
#define TORVASIN_ARENA_MATCH_GAME_WORKERS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "match/Game.h"
#include "match/MatchOptions.h"

namespace torvasin::arena::match {

struct GamesEnd {
    enum class How { kDone, kStopped, kInterrupted, kFailed };
    How how = How::kDone;
    std::int64_t taken = 0;  // games taken, in order
    std::string error;       // kFailed: the failed worker's last line of error
};

// Plays games 1 to options.Games(), each worker given `arguments` (the
// match's, from "match" on) and --match-game, its files in `folder`. take()
// gets each game's result in game order and returns false to stop the
// match there (the SPRT decided): the workers still running are stopped and
// nothing after is taken. Stops every worker too when interrupted() turns
// true, a worker was interrupted, or a worker failed on its own; a crash or
// a hang is a game's result, not a failure. take may throw; the workers are
// stopped then too.
// A league plays a match's games from `from` on (those before it it has),
// `taken` counting them.
GamesEnd PlayGames(const MatchOptions& options, const std::vector<std::string>& arguments,
                   const std::string& folder, const std::function<bool()>& interrupted,
                   const std::function<bool(const GameResult&)>& take, std::int64_t from = 1);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_GAME_WORKERS_H
