// The world's options, one grammar for every command that plays a world:
// the run, the match and the league register them here, and a caller with
// an argument vector of its own (an experiment file, a script) reads them
// here too, so that "--width 64" means one thing everywhere.
#ifndef TORVASIN_ARENA_WORLD_OPTIONS_H
#define TORVASIN_ARENA_WORLD_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// The world's options, the same in a run and a match: the grid's sides,
// organisms per kind and ticks, each from 1 to these.
inline constexpr std::uint64_t kMaxSide = 10000;
inline constexpr std::uint64_t kMaxPerKind = 1000000;
inline constexpr std::uint64_t kMaxTicks = 1000000;

// Whose help the options' descriptions are written for: a run's kinds and
// ticks, or the sides and games of a match or a league. Only a run has
// --kinds; the others count their sides.
enum class WorldUser { kRun, kGames };

// What the world's options set.
struct WorldChoice {
    WorldSettings world;
    std::int64_t ticks = 200;
};

// Registers --width, --height, (--kinds,) --organisms, --ticks and --seed,
// in that order.
void AddWorldOptions(CLI::App& app, WorldSettings& world, std::int64_t& ticks, WorldUser user);

// Registers --turn-limit of a command that plays games: the milliseconds a
// turn may take before its game ends as a hang, 1 to an hour.
void AddTurnLimitOption(CLI::App& app, std::int64_t& turnLimit);

// The checks across the world's options: the organisms fit on the grid,
// and the run (with its picture and page when asked for) fits in memory;
// throws BadInput.
void CheckWorld(const WorldSettings& world, bool picture, bool page);

// The words that set this world's options but the seed, in the order the
// grammar registers them ("--width 256 --height 256 --organisms 100 --ticks
// 200"): what a table of games records it was played with.
std::vector<std::string> WorldWords(const WorldSettings& world, std::int64_t ticks, WorldUser user);

// The command line of a subcommand that plays games over a range of seeds
// ("torvasin-arena match"): the world's words, --seed and --runs, then what
// Add puts on, each value quoted for a POSIX shell.
class GamesCommand {
public:
    GamesCommand(const char* subcommand, const WorldSettings& world, std::int64_t ticks,
                 std::int64_t seeds);
    void Add(const std::string& option, const std::string& value);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Reads world options from an argument vector (the words alone, no program
// name), over the defaults in `choice`, and checks them as a command line
// would; throws BadInput with the option's own message ("--width: '0' is
// not a whole number from 1 to 10000").
void ParseWorldWords(const std::vector<std::string>& words, WorldChoice& choice, WorldUser user);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_WORLD_OPTIONS_H
