// torvasin-arena sweep EXPERIMENT --table FILE.csv --manifest FILE.json
// [--stats FILE] [--jobs N] [--part T/N | --gather]: an experiment's runs
// (Sweep.h) into its tidy table, its runs' other tables and a manifest.
#ifndef TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H
#define TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

#include "program/Run.h"

namespace torvasin::arena::sweep {

// What the command line asks of a sweep, for a caller without one.
struct SweepRequest {
    std::string experiment;  // the file
    std::string table;       // its finished runs are kept in TABLE.runs
    std::string manifest;    // required unless part is given
    std::string stats;       // instead of the experiment's outputs.stats
    std::int64_t jobs = 1;
    std::string part;        // "T/N": play part T of N into TABLE.runs, write nothing else
    bool gather = false;     // play no run; refuse when one is missing
    bool noSandbox = false;  // --no-sandbox, for the runs and their processes
    std::string arena;       // the program that plays the runs; empty: this one
    std::vector<std::string> command;       // for the manifest
    std::vector<std::string> runArguments;  // given to every run after its own ("--" on)
};

// The sweep the request names, its files written whole or not at all, what
// it did told on console.out, a failure on console.err after the program's
// name. Returns the exit status as SweepMain does, except that bad input is
// thrown (BadInput, with the command line's words) rather than told.
int SweepToFiles(const SweepRequest& request, const Console& console);

// The subcommand, argv[0] being "sweep". Returns the exit status: 0; 2 for
// bad input (the experiment, an option, a run's options, a library); 1 when
// a run or an output failed; 130 when interrupted, the finished runs kept.
int SweepMain(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena::sweep

#endif  // TORVASIN_ARENA_SWEEP_SWEEP_COMMAND_H
