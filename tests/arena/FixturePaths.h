// Where the tests find the libraries they load.
#ifndef TORVASIN_TESTS_ARENA_FIXTURE_PATHS_H
#define TORVASIN_TESTS_ARENA_FIXTURE_PATHS_H

namespace torvasin::arena {

// Names the fixture libraries through macros that must be defined as string literals when this
// header is compiled; a missing one stops the build here. Each path stands for one fixture
// variant.
inline constexpr const char* kFixtureEmpty = ARENA_FIXTURE_EMPTY;
inline constexpr const char* kFixtureRunOnly = ARENA_FIXTURE_RUNONLY;
inline constexpr const char* kFixtureVersion5 = ARENA_FIXTURE_V5;
inline constexpr const char* kFixtureFailing = ARENA_FIXTURE_FAILING;
inline constexpr const char* kFixtureIdle = ARENA_FIXTURE_IDLE;
inline constexpr const char* kFixtureKeeping = ARENA_FIXTURE_KEEPING;

}  // namespace torvasin::arena

#endif  // TORVASIN_TESTS_ARENA_FIXTURE_PATHS_H
