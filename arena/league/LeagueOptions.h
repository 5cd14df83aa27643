// The options of `torvasin-arena league`: the entrants, the world (the
// shared grammar), the pairings a round robin or a gauntlet makes, and the
// two-sided match that plays each pairing.
#ifndef TORVASIN_ARENA_LEAGUE_LEAGUE_OPTIONS_H
#define TORVASIN_ARENA_LEAGUE_LEAGUE_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "match/MatchOptions.h"
#include "program/SandboxOptions.h"
#include "world/World.h"

namespace torvasin::arena::league {

// Entrants a league takes at most.
inline constexpr std::size_t kMaxEntrants = 64;

struct Entrant {
    std::string name;  // letters, digits, '-', '_' and '.'
    std::string path;  // as given
};

struct LeagueOptions {
    WorldSettings world;  // its seed the first; two kinds, a pairing's two places
    std::int64_t ticks = 200;
    std::int64_t seeds = 1;                 // --runs: seeds a pairing
    std::vector<std::string> entrantTexts;  // --entrant NAME=PATH, as given
    std::string folder;                     // --entrants FOLDER
    std::string gauntletText;               // --gauntlet NAME
    std::string anchorText;                 // --anchor NAME
    std::vector<Entrant> entrants;          // in the order given (a folder's by name)
    int gauntlet = -1;                      // that entrant against the rest; -1: round robin
    int anchor = 0;                         // rated 0
    std::int64_t turnLimit = 2000;
    std::string forfeitsText = "loss";
    match::Forfeits forfeits = match::Forfeits::kLoss;
    std::int64_t jobs = 1;
    bool quiet = false;
    std::string games;                   // the games table, CSV; read back to resume
    std::string ratings;                 // CSV, or JSON for .json
    std::string html;                    // the league's page
    std::vector<std::string> fromGames;  // tables to join instead of playing
    std::int64_t draws = 1000;           // the bootstrap's
    SandboxOptions sandbox;              // of each game's process, as a match's

    // The pairings, (a, b) with a in Amber's place in each seed's first
    // game: every two entrants in order, or the gauntlet's against each.
    std::vector<std::pair<int, int>> Pairings() const;
    // The two-sided match that plays a pairing's games (MatchOptions's game
    // numbers: seed by seed, two a seed).
    match::MatchOptions PairingMatch(int a, int b) const;
    // Its arguments, from "match" on, as its game processes are given them.
    std::vector<std::string> PairingArguments(int a, int b) const;
};

void AddLeagueOptions(CLI::App& app, LeagueOptions& options);

// The checks across options, the entrants read from the folder; throws
// BadInput.
void ValidateLeague(LeagueOptions& options);

// The command that plays this league again (nothing that only says where
// or how fast it runs).
std::string LeagueCommand(const LeagueOptions& options);

}  // namespace torvasin::arena::league

#endif  // TORVASIN_ARENA_LEAGUE_LEAGUE_OPTIONS_H
