// The arena's name, which each of its messages starts with; here, in the
// lowest room that writes one (the run loop's failed turns).
#ifndef TORVASIN_ARENA_PROGRAM_NAME_H
#define TORVASIN_ARENA_PROGRAM_NAME_H

namespace torvasin::arena {

inline constexpr const char* kProgram = "torvasin-arena";

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PROGRAM_NAME_H
