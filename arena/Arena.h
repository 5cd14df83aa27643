// The torvasin-arena program: options, the run, and its output.
#ifndef TORVASIN_ARENA_ARENA_H
#define TORVASIN_ARENA_ARENA_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Simulation.h"
#include "World.h"

namespace torvasin::arena {

// Runs in one batch at most.
inline constexpr std::int64_t kMaxRuns = 1000;

struct Options {
    WorldSettings world;
    std::int64_t ticks = 200;
    std::string plugin;  // empty: Torvasin.so (.dll) beside the program
    std::string svg = "arena.svg";
    bool noSvg = false;
    std::string summary;            // empty or "-": standard output only
    std::string stats;              // per-tick statistics; "-": standard output
    std::string html;               // the replay page
    std::vector<TraceRange> trace;  // --trace, in the order given
    std::optional<InjectedFailure> fail;
    bool quiet = false;
    std::vector<std::string> kindOptions;  // --kind NAME=PATH, as given
    std::vector<std::string> kindLibrary;  // per kind, the path --kind gives it, or empty
    std::int64_t runs = 1;
    std::string statsOrganisms;  // per-organism statistics
    std::int64_t jobs = 1;       // processes for a batch's runs
    // A worker of a batch in processes runs only this run (from 1) and
    // writes its parts into this folder (see Jobs.h).
    std::int64_t workerRun = 0;
    std::string workerFolder;
    std::vector<std::string> arguments;  // the command line as given, after the program
};

// The library that drives one kind: the path to load, the name the outputs
// give it (the path as given, "Torvasin" for the library beside the
// program) and the option that names it.
struct KindLibrary {
    std::string path;
    std::string label;
    std::string option;
};

// Where the program writes, and what tells it to stop.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    const std::atomic<bool>* interrupted = nullptr;  // raised by Ctrl-C; checked after each tick
};

// "256x256 grid, 2 kinds x 100 organisms, 200 ticks, seed 1", after the
// program's name; "..., 3 runs, seeds 1 to 3" for a batch, unless the seed
// of one of its runs is given.
std::string Heading(const Options& options, std::optional<std::uint64_t> seed = std::nullopt);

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
