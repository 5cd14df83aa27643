// The torvasin-arena program: options, the run, and its output.
#ifndef TORVASIN_ARENA_ARENA_H
#define TORVASIN_ARENA_ARENA_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Simulation.h"
#include "World.h"

namespace torvasin::arena {

inline constexpr int kExitBadInput = 2;
inline constexpr int kExitOutputFailed = 1;

struct Options {
    WorldSettings world;
    std::int64_t ticks = 200;
    std::string plugin;  // empty: host::PluginBesideProgram()
    std::string svg = "arena.svg";
    bool noSvg = false;
    std::string summary;  // empty: standard output only
    std::string stats;    // per-tick statistics; "-": standard output
    std::string html;     // the replay page
    std::optional<TurnId> trace;
    std::optional<InjectedFailure> fail;
};

// "256x256 grid, 2 kinds x 100 organisms, 200 ticks, seed 1", after the
// program's name.
std::string Heading(const Options& options);

// The whole program. Standard output gets the trace and the summary, the
// error stream the failed turns, the errors and, when it is a terminal, a
// progress line. Returns the exit status: 0, 2 for bad input, 1 when an
// output file cannot be written to the end or the run cannot go on.
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
         bool errIsTerminal);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ARENA_H
