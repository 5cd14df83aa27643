/*
 * Turns the settings of a world into command-line options and back. One table drives both
 * directions: AddWorldOptions registers its rows with CLI11, WorldWords writes them out as words,
 * and ParseWorldWords reads such words through the same options and then applies CheckWorld.
 * GamesCommand uses the words to build the text of a command.
 */
#include "program/WorldOptions.h"

#include "program/CommandLine.h"
#include "program/Memory.h"
#include "program/Options.h"
#include "program/RunCommand.h"

namespace torvasin::arena {
namespace {

// A row per option: its name, its description for a run and for games, the
// field it sets and its range; kinds only in a run.
struct WorldOptionRow {
    const char* name;
    const char* forRun;
    const char* forGames;  // nullptr: not an option of a match or a league
    std::uint64_t low;
    std::uint64_t high;
    bool inWords;  // recorded by WorldWords
};
// The position of a row is its case number in WithField, so the two must change together.
constexpr WorldOptionRow kRows[] = {
    {"--width", "Grid width in cells", "Grid width in cells", 1, kMaxSide, true},
    {"--height", "Grid height in cells", "Grid height in cells", 1, kMaxSide, true},
    {"--kinds", "Kinds of organism (Amber, Cobalt, Jade, Crimson)", nullptr, kMinKinds, kMaxKinds,
     true},
    {"--organisms", "Organisms per kind", "Organisms per side", 1, kMaxPerKind, true},
    {"--ticks", "Ticks to run", "Ticks of each game", 1, kMaxTicks, true},
    {"--seed", "Seed of the levels and the organisms", "The first seed", 0, UINT64_MAX, false},
};

// The row's field of the choice, as the number CLI11 reads it into.
template <typename Visit>
void WithField(WorldSettings& world, std::int64_t& ticks, std::size_t row, const Visit& visit) {
    // visit gets a reference to the field itself, whatever its type. The default case serves row
    // 5, the seed; a further row without its own case would set the seed too.
    switch (row) {
        case 0:
            return visit(world.width);
        case 1:
            return visit(world.height);
        case 2:
            return visit(world.kinds);
        case 3:
            return visit(world.perKind);
        case 4:
            return visit(ticks);
        default:
            return visit(world.seed);
    }
}

}  // namespace

void AddWorldOptions(CLI::App& app, WorldSettings& world, std::int64_t& ticks, WorldUser user) {
    for (std::size_t row = 0; row < std::size(kRows); ++row) {
        const WorldOptionRow& option = kRows[row];
        const char* description = user == WorldUser::kRun ? option.forRun : option.forGames;
        if (description == nullptr) continue;
        WithField(world, ticks, row, [&](auto& field) {
            // The option keeps a reference to the field, so world and ticks have to outlive the
            // parsing. capture_default_str records the value held now, so defaults must be in
            // place before this call.
            app.add_option(option.name, field, description)
                ->transform(WholeNumberFrom(option.low, option.high))
                ->capture_default_str();
        });
    }
}

void CheckWorld(const WorldSettings& world, bool picture, bool page) {
    // Widened to 64 bits before multiplying. A 100x50 grid has 5000 cells: 4 kinds of 1250 just
    // fill it, while 4 kinds of 1251 make 5004 and are refused.
    const std::int64_t cells = std::int64_t{world.width} * world.height;
    const std::int64_t organisms = std::int64_t{world.kinds} * world.perKind;
    if (organisms > cells) {
        throw BadInput(std::to_string(organisms) + " organisms do not fit on a " +
                       std::to_string(world.width) + "x" + std::to_string(world.height) + " grid");
    }
    if (const std::uint64_t need = RunFootprint(world, picture, page),
        limit = AvailableMemory().bytes;
        need > limit) {
        throw BadInput("a " + std::to_string(world.width) + "x" + std::to_string(world.height) +
                       " grid with " + std::to_string(organisms) + " organisms needs about " +
                       Gigabytes(need) + ", more than the " + Gigabytes(limit) +
                       " this program may use (" + AvailableMemory().reason + ")");
    }
}

std::vector<std::string> WorldWords(const WorldSettings& world, std::int64_t ticks,
                                    WorldUser user) {
    std::vector<std::string> words;
    // WithField takes the world by non-const reference, so it is given a copy, whose fields are
    // only read.
    WorldSettings copy = world;
    for (std::size_t row = 0; row < std::size(kRows); ++row) {
        const WorldOptionRow& option = kRows[row];
        if (!option.inWords || (user != WorldUser::kRun && option.forGames == nullptr)) continue;
        WithField(copy, ticks, row, [&](const auto& field) {
            // Each option gives two words, so a width of 64 adds --width and 64. GamesCommand
            // relies on this pairing.
            words.emplace_back(option.name);
            words.push_back(std::to_string(field));
        });
    }
    return words;
}

void ParseWorldWords(const std::vector<std::string>& words, WorldChoice& choice, WorldUser user) {
    CLI::App app;
    // The options write straight into choice: one without words keeps the value it had, and a
    // refusal by CheckWorld leaves the new values in place.
    AddWorldOptions(app, choice.world, choice.ticks, user);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        throw BadInput(OneLine(error.what()));
    }
    CheckWorld(choice.world, false, false);
}

void AddTurnLimitOption(CLI::App& app, std::int64_t& turnLimit) {
    // The upper bound of 3600000 milliseconds is one hour.
    AddNumberOption(app, "--turn-limit", turnLimit,
                    "Milliseconds a turn may take; a turn that takes longer ends its game as a "
                    "hang",
                    1, 3600000);
}

GamesCommand::GamesCommand(const char* subcommand, const WorldSettings& world, std::int64_t ticks,
                           std::int64_t seeds)
    : text_(std::string("torvasin-arena ") + subcommand) {
    const std::vector<std::string> words = WorldWords(world, ticks, WorldUser::kGames);
    // Testing at + 1 avoids subtracting from an unsigned size, which would wrap if there were no
    // words. The seed is not among them, so it is added below.
    for (std::size_t at = 0; at + 1 < words.size(); at += 2) Add(words[at], words[at + 1]);
    Add("--seed", std::to_string(world.seed));
    Add("--runs", std::to_string(seeds));
}

void GamesCommand::Add(const std::string& option, const std::string& value) {
    // Only the value goes through ShellWord; the option's name is written as it is.
    text_ += " " + option + " " + ShellWord(value);
}

}  // namespace torvasin::arena
