// The live worker: the arena started again by the server, in a process of
// its own, to play one run as the server asks (Messages.h), or to print one
// turn's calls as --trace does.
#ifndef TORVASIN_ARENA_SERVE_LIVE_WORKER_H
#define TORVASIN_ARENA_SERVE_LIVE_WORKER_H

#include <optional>
#include <ostream>

#include "adapter/Simulation.h"
#include "program/Options.h"

namespace torvasin::arena::live {

// Plays the run of `options` (its world and libraries), reading commands
// from standard input and writing messages to standard output, until the
// last tick or the end of its input; returns the exit status.
int PlayLive(const Options& options, std::ostream& err);

// Plays the run of `options` to the turn's tick and prints that turn as
// --trace does, each line as it is made, on standard output; a turn that
// does not end within kHangMilliseconds ends the process. Returns the exit
// status.
int TraceTurn(const Options& options, const TurnId& turn, std::ostream& err);

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_LIVE_WORKER_H
