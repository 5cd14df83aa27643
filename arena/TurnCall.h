// Calls OrgRun the way a host does and catches a failure that leaves it:
// on 32-bit Windows a structured exception, caught by a registration record
// of the arena's own; elsewhere a C++ exception.
#ifndef TORVASIN_ARENA_TURN_CALL_H
#define TORVASIN_ARENA_TURN_CALL_H

#include <cstdint>
#include <string>

#include "OrgInterface.h"

namespace torvasin::arena {

// The failure the arena raises from one of its own methods: the exception
// code on Windows, the object thrown elsewhere.
inline constexpr std::uint32_t kArenaFailureCode = 0xE0A7E0A1u;
struct ArenaFailure {
    int slot;
    std::uint32_t call;  // the call's number in its turn, from 1
};

// Raises the arena's failure from inside a method call; never returns.
[[noreturn]] void RaiseArenaFailure(int slot, std::uint32_t call);

struct TurnOutcome {
    bool failed = false;
    std::string failure;  // what was caught, in words
};

// Runs one turn. Nothing that the turn raises passes out of this call.
TurnOutcome CallTurn(OrgRunFn run, IOrganism* organism);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_TURN_CALL_H
