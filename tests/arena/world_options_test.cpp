// The world's options as one grammar: read from an argument vector as the
// command line reads them, refused with the command line's message, and
// written back as the words that set them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/Options.h"
#include "program/WorldOptions.h"

namespace torvasin::arena {
namespace {

// The empty word list pins the defaults: a 256 by 256 grid, 100 organisms per kind, 200 ticks and
// seed 1. The other rows change some options and expect these defaults for the rest. A value may
// follow its option as the next word or after an equals sign, and "007" is read as decimal 7.
TEST(WorldOptions, ReadFromAnArgumentVector) {
    struct Case {
        std::vector<std::string> words;
        std::int32_t width, height, perKind;
        std::int64_t ticks;
        std::uint64_t seed;
    } const cases[] = {
        {{}, 256, 256, 100, 200, 1},
        {{"--width", "64", "--ticks", "60"}, 64, 256, 100, 60, 1},
        {{"--width=32", "--height", "16", "--organisms", "8", "--seed", "007"}, 32, 16, 8, 200, 7},
    };
    for (const Case& c : cases) {
        // A fresh choice for each case, or values set by one row would pass for defaults in the
        // next.
        WorldChoice choice;
        ParseWorldWords(c.words, choice, WorldUser::kGames);
        const std::string name = testing::PrintToString(c.words);
        EXPECT_EQ(choice.world.width, c.width) << name;
        EXPECT_EQ(choice.world.height, c.height) << name;
        EXPECT_EQ(choice.world.perKind, c.perKind) << name;
        EXPECT_EQ(choice.ticks, c.ticks) << name;
        EXPECT_EQ(choice.world.seed, c.seed) << name;
    }
    // --kinds is accepted for kRun only; the next test has kGames refuse the same words.
    WorldChoice run;
    ParseWorldWords({"--kinds", "3"}, run, WorldUser::kRun);
    EXPECT_EQ(run.world.kinds, 3);
}

TEST(WorldOptions, RefusedAsTheCommandLineRefusesThem) {
    // The message is a fragment that the error text must contain, not the whole text. In the grid
    // case each option is valid alone and the sum fails: 9 organisms for each of 2 kinds make 18,
    // and a 4x4 grid has 16 cells.
    struct Case {
        std::vector<std::string> words;
        WorldUser user;
        const char* message;
    } const cases[] = {
        {{"--width", "0"}, WorldUser::kGames, "--width: '0' is not a whole number from 1 to 10000"},
        {{"--ticks", "1e3"}, WorldUser::kGames, "'1e3' is not a whole number"},
        {{"--kinds", "3"}, WorldUser::kGames, "--kinds"},
        {{"--width", "4", "--height", "4", "--organisms", "9"},
         WorldUser::kRun,
         "18 organisms do not fit on a 4x4 grid"},
        {{"--svg", "a.svg"}, WorldUser::kRun, "--svg"},
    };
    for (const Case& c : cases) {
        WorldChoice choice;
        try {
            ParseWorldWords(c.words, choice, c.user);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << testing::PrintToString(c.words) << " was accepted";
        } catch (const BadInput& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << testing::PrintToString(c.words) << ": " << error.what();
        }
    }
}

TEST(WorldOptions, WordsSetTheSameWorldAgain) {
    WorldChoice choice;
    ParseWorldWords({"--width", "48", "--organisms", "12", "--ticks", "9", "--seed", "5"}, choice,
                    WorldUser::kGames);
    const std::vector<std::string> words =
        WorldWords(choice.world, choice.ticks, WorldUser::kGames);
    // The height is written out although it was left at its default, and the seed of 5 is not
    // among the words for kGames.
    EXPECT_EQ(words, (std::vector<std::string>{"--width", "48", "--height", "256", "--organisms",
                                               "12", "--ticks", "9"}));
    WorldChoice again;
    ParseWorldWords(words, again, WorldUser::kGames);
    EXPECT_EQ(again.world.width, 48);
    EXPECT_EQ(again.world.perKind, 12);
    EXPECT_EQ(again.ticks, 9);
    const std::vector<std::string> run = WorldWords(choice.world, choice.ticks, WorldUser::kRun);
    // Index 4 is the third option, after the width and height pairs; for kGames that place holds
    // --organisms.
    EXPECT_EQ(run[4], "--kinds");
}

}  // namespace
}  // namespace torvasin::arena
