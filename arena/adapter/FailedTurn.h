// The line that reports a failed turn, written alike by the run loop and by
// the handler of a fatal signal inside a turn (program/Emergency.h), which
// may not allocate: the line goes into whatever sink it is given.
#ifndef TORVASIN_ARENA_FAILED_TURN_H
#define TORVASIN_ARENA_FAILED_TURN_H

#include <cstdint>

#include "adapter/ProgramName.h"
#include "world/World.h"

namespace torvasin::arena {

// Where a turn failed.
struct FailedTurnPlace {
    std::int64_t run = 0;  // from 1; 0 when the line names no run
    std::int64_t tick = 1;
    std::int64_t organism = 0;  // index, from 0
    int kind = 0;
    const char* library = nullptr;  // the kind's plug-in; null when the line names none
};

// "torvasin-arena: run R, tick T, organism N (Cobalt, plug-in 'x.so'): turn
// failed: ", the run and the plug-in only when given. Out takes C strings
// and 64-bit numbers with <<, and allocates for neither: a std::ostream, or
// a line in a fixed buffer.
template <typename Out>
Out& WriteFailedTurn(Out& out, const FailedTurnPlace& place) {
    out << kProgram << ": ";
    if (place.run > 0) out << "run " << place.run << ", ";
    out << "tick " << place.tick << ", organism " << place.organism + 1 << " ("
        << KindName(place.kind);
    if (place.library != nullptr) out << ", plug-in '" << place.library << "'";
    out << "): turn failed: ";
    return out;
}

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_FAILED_TURN_H
