// One invocation's work once its options are checked: the libraries and
// output files opened, the runs of the batch, and the outputs committed.
#ifndef TORVASIN_ARENA_RUN_H
#define TORVASIN_ARENA_RUN_H

#include <atomic>
#include <functional>
#include <ostream>

#include "program/Options.h"

namespace torvasin::arena {

// Where the program writes, and what tells it to stop.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    const std::atomic<bool>* interrupted = nullptr;  // raised by Ctrl-C; checked after each tick
    // Flushes the standard streams at the end and returns the exit status
    // (StandardStreams::Finish), for a child that ends without returning
    // to main. Empty when out and err are not the process's own (a test's
    // strings): the run is then played in this process, unsandboxed.
    std::function<int(int)> finish = nullptr;
};

// Runs the batch the options describe; returns the exit status. Throws
// BadInput when a library or an output file cannot be opened.
int Run(const Options& options, const Console& console);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_RUN_H
