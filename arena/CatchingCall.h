// Calls OrgRun the way a host does and catches whatever failure leaves it:
// on 32-bit Windows a structured exception, by a registration record of the
// caller's own; elsewhere a C++ exception.
#ifndef TORVASIN_ARENA_CATCHING_CALL_H
#define TORVASIN_ARENA_CATCHING_CALL_H

#include <cstdint>
#include <exception>
#include <vector>

#include "OrgInterface.h"

namespace torvasin::arena {

struct CaughtFailure {
    bool failed = false;
    std::uint32_t code = 0;                  // Windows: the exception code
    std::vector<std::uintptr_t> parameters;  // Windows: its parameters
    std::exception_ptr exception;            // elsewhere: the object thrown
};

// Runs one turn; nothing the turn raises passes out of this call.
CaughtFailure CallCatching(OrgRunFn run, IOrganism* organism);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_CATCHING_CALL_H
