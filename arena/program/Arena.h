// The torvasin-arena program: a host simulation that loads the plug-in and
// runs its organisms on a grid.
//
// The arena, by folder:
//   world/    the grid, the organisms' state and the rules (World.h)
//   adapter/  the host adapter: each organism's table over the world, and
//             the run loop that calls OrgRun (OrganismTable.h, Simulation.h),
//             which marks the turn under way (TurnPlace.h)
//   outputs/  the summary, the statistics, the picture, the viewer page, the
//             output files and the registry of their temporary files
//             (Temporaries.h), and the encoders and colours they share
//   program/  this program, by file:
//     Arena.h          Main: parse, check, run
//     Options.h        the options, their help and the checks across them
//     CommandLine.h    the command-line grammar the arena's programs share
//     Libraries.h      the plug-in libraries of a run, one load per file
//     Run.h            the batch of runs, the outputs opened and committed
//     Progress.h       the progress line on a terminal
//     Interrupt.h, StandardStreams.h   Ctrl-C, and the standard streams
//     Emergency.h      a second Ctrl-C and a fatal signal in a turn
//     Memory.h         the memory a run needs and the programs may use
//     Tasks.h          the processes of a batch's runs, a match's games and a
//                      sweep's runs, forked by a task server per job
#ifndef TORVASIN_ARENA_ARENA_H
#define TORVASIN_ARENA_ARENA_H

#include <ostream>
#include <string>

#include "program/Options.h"
#include "program/Run.h"

namespace torvasin::arena {

// The whole program. Standard output gets the trace and the summary (with
// "--stats -" the statistics, and the trace and the summary go to the error
// stream instead), the error stream the failed turns, the errors and, when it is a terminal, a
// progress line. Every input and the plug-in are checked before any output
// file is touched; the files are replaced whole at the end or not at all.
// Returns the exit status: 0; 2 for bad input; 1 when an output could not be
// written or the run could not go on; 130 when interrupted.
// A process that starts the program may hand it open descriptors for its
// tables (--table-descriptor NAME=FD, not shown in the help: summary, stats,
// stats-organisms, events): each table goes there as CSV, as its file would
// be written, and that process reads it once the program has ended (the
// Python module's runs).
int Main(int argc, const char* const* argv, const Console& console);

// The options of one run from its arguments (argv[1] on), through the same
// grammar and checks as the command line (Main); throws BadInput with what
// the command line would print after the program's name. A sweep makes its
// runs' options this way.
Options RunOptions(const std::vector<std::string>& arguments);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ARENA_H
