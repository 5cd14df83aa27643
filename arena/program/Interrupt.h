// Ctrl-C and its kin. The handlers only raise a flag: the run stops at the
// end of the tick under way, so that nothing is left half-done. Natively
// SIGINT and SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break and close
// events.
#ifndef TORVASIN_ARENA_INTERRUPT_H
#define TORVASIN_ARENA_INTERRUPT_H

#include <atomic>

namespace torvasin::arena {

// Installs the handlers and returns the flag they raise.
const std::atomic<bool>& CatchInterrupts();

// The program has cleaned up and is about to exit. On Windows a console
// that is being closed waits for this (a few seconds at most) before it
// ends the process.
void InterruptsDone();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_INTERRUPT_H
