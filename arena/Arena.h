// The torvasin-arena program: options, the run, and its output.
#ifndef TORVASIN_ARENA_ARENA_H
#define TORVASIN_ARENA_ARENA_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Simulation.h"
#include "World.h"

namespace torvasin::arena {

struct Options {
    WorldSettings world;
    std::int64_t ticks = 200;
    std::string plugin;  // empty: host::PluginBesideProgram()
    std::string svg = "arena.svg";
    bool noSvg = false;
    std::string summary;  // empty or "-": standard output only
    std::string stats;    // per-tick statistics; "-": standard output
    std::string html;     // the replay page
    std::optional<TurnId> trace;
    std::optional<InjectedFailure> fail;
    bool quiet = false;
};

// Where the program writes, and what tells it to stop.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    const std::atomic<bool>* interrupted = nullptr;  // raised by Ctrl-C; checked after each tick
};

// "256x256 grid, 2 kinds x 100 organisms, 200 ticks, seed 1", after the
// program's name.
std::string Heading(const Options& options);

// The whole program. Standard output gets the trace and the summary (with
// "--stats -" the statistics, and the trace and the summary go to the error
// stream instead), the error stream the failed turns, the errors and, when it is a terminal, a
// progress line. Every input and the plug-in are checked before any output
// file is touched; the files are replaced whole at the end or not at all.
// Returns the exit status: 0; 2 for bad input; 1 when an output could not be
// written or the run could not go on; 130 when interrupted.
int Main(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ARENA_H
