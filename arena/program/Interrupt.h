// Ctrl-C and its kin. The first only raises a flag: the run stops at the end
// of the tick under way, so that nothing is left half-done (and says so when
// the turn under way does not end, emergency::NoticeFirstInterrupt). A second one,
// for a turn that never ends, stops the program at once: the temporary files
// are removed and the status is the same (emergency::EndAtSecondInterrupt).
// Natively SIGINT and SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break
// and close events.
#ifndef TORVASIN_ARENA_INTERRUPT_H
#define TORVASIN_ARENA_INTERRUPT_H

#include <atomic>
#include <cstdint>
#include <ostream>

namespace torvasin::arena {

// Installs the handlers, and those of the fatal signals
// (emergency::InstallFatalHandlers), and returns the flag they raise.
const std::atomic<bool>& CatchInterrupts();
// From now on each interrupt goes to the process `child` (a sandboxed child
// playing the run, which ends it as this process would), 0 for none.
void ForwardInterrupts(long child);

// The program has cleaned up and is about to exit. On Windows a console
// that is being closed waits for this (a few seconds at most) before it
// ends the process.
void InterruptsDone();

// "torvasin-arena: interrupted in run R of N after tick T of M; the output
// files were left as they were" ("in run R of N" only in a batch) on err;
// returns kExitInterrupted.
int ReportInterrupted(std::ostream& err, std::int64_t run, std::int64_t runs, std::int64_t tick,
                      std::int64_t ticks);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_INTERRUPT_H
