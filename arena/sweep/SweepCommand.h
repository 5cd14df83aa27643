// torvasin-arena sweep EXPERIMENT --table FILE.csv --manifest FILE.json
// [--stats FILE] [--jobs N] [--part T/N | --gather]: an experiment's runs
// (Sweep.h) into its tidy table, its runs' other tables and a manifest.
#ifndef TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H
#define TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H

#include "program/Run.h"

namespace torvasin::arena::sweep {

// The subcommand, argv[0] being "sweep". Returns the exit status: 0; 2 for
// bad input (the experiment, an option, a run's options, a library); 1 when
// a run or an output failed; 130 when interrupted, the finished runs kept.
int SweepMain(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena::sweep

#endif  // TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H
