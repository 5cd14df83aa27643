// The options of `torvasin-arena match`: what the command line sets, how it
// is described to CLI11, the checks across options, and the command that
// stands for the match in its report.
#ifndef TORVASIN_ARENA_MATCH_MATCH_OPTIONS_H
#define TORVASIN_ARENA_MATCH_MATCH_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "match/Statistics.h"
#include "program/SandboxOptions.h"
#include "world/World.h"

namespace torvasin::arena::match {

// A game that a side's own turn ended: that side's loss, or its seed left
// out of the figures.
enum class Forfeits { kLoss, kExclude };
// The score the SPRT tests: the games' outcome or side 1's alive share.
enum class ScoreKind { kOutcome, kShare };

// Seeds a match plays at most.
inline constexpr std::int64_t kMaxSeeds = 1000000;

struct MatchOptions {
    // The world of every game; kinds is the number of sides.
    WorldSettings world;
    std::int64_t ticks = 200;
    std::int64_t seeds = 1;                // --runs: seeds --seed, --seed + 1, ...
    std::vector<std::string> kindOptions;  // --kind NAME=PATH, as given
    // By side: the kind whose place it takes in a seed's first game (the
    // side's name), and its library as given.
    std::vector<std::string> sideLibrary;
    std::int64_t jobs = 1;
    SandboxOptions sandbox;
    bool quiet = false;
    std::string sprtText;  // --sprt as given
    std::optional<SprtSettings> sprt;
    std::string games;                  // the table of games, CSV or JSON Lines
    std::string summary;                // the report, also into this file
    std::int64_t turnLimit = 2000;      // milliseconds a turn may take
    std::string forfeitsText = "loss";  // --forfeits as given
    Forfeits forfeits = Forfeits::kLoss;
    std::string scoreText = "outcome";  // --score as given
    ScoreKind score = ScoreKind::kOutcome;
    bool keepFinished = false;           // an interrupted match writes what finished
    std::vector<std::string> fromGames;  // tables of games to join instead of playing
    // A worker plays only this game (from 1) and leaves its result in the
    // folder.
    std::int64_t workerGame = 0;
    std::string workerFolder;
    std::string workerText;  // --match-game as given

    int Sides() const { return world.kinds; }
    std::int64_t Games() const { return seeds * Sides(); }
    // Game g (from 1) plays this seed, with the places turned this many
    // times (0 in a seed's first game).
    std::uint64_t SeedOf(std::int64_t game) const {
        return world.seed + static_cast<std::uint64_t>((game - 1) / Sides());
    }
    int RoundOf(std::int64_t game) const { return static_cast<int>((game - 1) % Sides()); }
    // The place (the kind whose organisms it drives) of a side in a round,
    // and the side in a place.
    int PlaceOf(int side, int round) const { return (side + round) % Sides(); }
    int SideIn(int place, int round) const { return (place - round + Sides()) % Sides(); }
};

void AddMatchOptions(CLI::App& app, MatchOptions& options);

// The CLI11 check of a word of a few ("loss|exclude"): "expected
// loss|exclude, got 'draw'".
CLI::Validator OneOf(std::vector<std::string> words);

// The checks across options; throws BadInput.
void ValidateMatch(MatchOptions& options);

// The command that plays this match again: every option that shapes its
// games and its decision, in one order, each word quoted for a POSIX shell
// where it needs it; nothing that only says where or how fast it runs
// (--jobs, --games, --summary, --quiet), so that a match split across
// processes or machines names the same command.
std::string MatchCommand(const MatchOptions& options);

// The words of the world's options that every game of the match shares
// (its seeds aside), with the turn limit: what its table of games records.
std::string PlayedWith(const MatchOptions& options);

// "256x256 grid, 2 sides x 100 organisms, 200 ticks, seeds 1 to 1000".
std::string MatchHeading(const MatchOptions& options);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_MATCH_OPTIONS_H
