// The floor library's one export (bench/ArenaFloor.cpp), for the benchmark
// that loads it.
#ifndef TORVASIN_BENCH_ARENA_FLOOR_H
#define TORVASIN_BENCH_ARENA_FLOOR_H

#include <cstdint>

#include "OrgInterface.h"

#if defined(_WIN32)
#define TORVASIN_FLOOR_EXPORT __declspec(dllexport)
#else
#define TORVASIN_FLOOR_EXPORT __attribute__((visibility("default")))
#endif

// The calls in each block.
inline constexpr std::uint32_t kArenaFloorBlock = 16;

// ArenaFloorCalls(organism, blocks): blocks times kArenaFloorBlock calls on
// organism, in the platform's ordinary convention (only the benchmark calls
// it).
using ArenaFloorCallsFn = void (*)(IOrganism* organism, std::uint32_t blocks);

#endif  // TORVASIN_BENCH_ARENA_FLOOR_H
