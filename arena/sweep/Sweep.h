// A sweep: every run of an experiment (Experiment.h, Design.h), each the
// arena's own run with that run's options and seed, played in processes of
// its own (program/Jobs.h), kept in a folder of finished runs, and joined
// into one tidy table, the runs' other tables and a manifest.
//
// The folder of runs keeps each run's files once it has finished, under a
// name made of its number and a digest of its arguments and libraries: a
// sweep interrupted, or played in parts (a Slurm array), is taken up again
// by playing only the runs whose files are missing, and the tables are
// joined from the folder in run order, the same whatever played them. The
// folder goes once the outputs are written.
//
// This is the library the command (SweepCommand.h) and other callers use:
// PlanSweep, then PlayRuns, then the writers; or SweepToMemory; or the
// command's own work, SweepToFiles (SweepCommand.h).
#ifndef TORVASIN_ARENA_SWEEP_SWEEP_H
#define TORVASIN_ARENA_SWEEP_SWEEP_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sweep/Design.h"
#include "sweep/Experiment.h"

namespace torvasin::arena::sweep {

// One run of the sweep: its place in the design, its seed and the arena's
// arguments that play it (world options, seed, the kinds' libraries).
struct SweepRun {
    std::int64_t run = 0;  // from 1, in the order of the tables
    std::int64_t point = 0;
    std::int64_t replicate = 0;
    std::uint64_t seed = 0;
    std::vector<std::string> values;  // by factor, as in the table
    std::vector<std::string> arguments;
    std::string key;  // its files' name in the folder of runs: "R-DIGEST"
};

struct LibraryFile {
    std::string path;
    std::string sha256;
};

struct SweepPlan {
    Experiment experiment;
    std::vector<SweepRun> runs;
    std::vector<LibraryFile> libraries;  // every library a run loads, once each
    std::string program;                 // the arena that plays the runs
};

// The runs of the experiment, each run's arguments checked by the arena's
// own option grammar (RunOptions), and its libraries read and hashed;
// `program` is the arena to start for each run (its folder holds the
// default library). Throws BadInput: "FILE: point P: --width: ...".
SweepPlan PlanSweep(Experiment experiment, const std::string& program);

struct PlaySettings {
    std::string folder;  // the folder of finished runs
    std::int64_t jobs = 1;
    // Only runs `from` to `to` (from 1); 0 and 0: all of them.
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool playNone = false;   // gather what is there; play nothing
    bool noSandbox = false;  // --no-sandbox: the runs' and their processes'
    const std::atomic<bool>* interrupted = nullptr;
    std::ostream* progress = nullptr;  // a terminal, for the line "run K of N"
};

struct PlayOutcome {
    enum class End { kDone, kInterrupted, kFailed, kBadInput };
    End end = End::kDone;
    std::int64_t kept = 0;     // runs of the range finished before
    std::int64_t played = 0;   // runs finished here
    std::int64_t missing = 0;  // runs of the range not finished
    std::string message;       // one line, without the program's name
};

// Makes the folder of runs (or takes the one there, when it is a sweep's);
// throws BadInput when it cannot, or when something else has that name.
void MakeRunsFolder(const std::string& folder);
// The folder of runs, removed with what it holds.
void RemoveRunsFolder(const std::string& folder);

// Plays the runs of the range whose files are not in the folder yet, at
// most settings.jobs at a time.
PlayOutcome PlayRuns(const SweepPlan& plan, const PlaySettings& settings);

// The tidy table: a row per run and kind, "run,point,replicate", each
// library factor's value, then the columns of the run's own CSV summary
// (the world's options, the seed, the kind and its results), in run order.
void WriteTable(const SweepPlan& plan, const std::string& folder, std::ostream& out);
// One of the runs' other tables (option "--stats", "--events",
// "--stats-organisms"): each run's rows with "run,point,replicate" in place
// of the run's own run column.
void WriteRunsTable(const SweepPlan& plan, const std::string& folder, const std::string& option,
                    std::ostream& out);
// The manifest: the version, each library's SHA-256, the experiment as
// read, the design's points, each run's options, seed and arguments, and
// the command that made it.
Json Manifest(const SweepPlan& plan, const std::vector<std::string>& command);

// The whole sweep into memory: the tables as CSV text, by option
// ("--table", "--stats", ...), and the manifest. Plays the runs in a
// folder of its own (or the one given), which goes at the end.
struct SweepTables {
    PlayOutcome outcome;
    std::vector<std::pair<std::string, std::string>> tables;
    Json manifest;
};
SweepTables SweepToMemory(const Experiment& experiment, const std::string& program,
                          std::int64_t jobs, const std::vector<std::string>& command,
                          const std::atomic<bool>* interrupted = nullptr, std::string folder = {});

// The arguments a run is played with: its own, then no picture, no progress
// and its tables into the folder of runs.
std::vector<std::string> PlayedArguments(const Experiment& experiment, const SweepRun& run,
                                         const std::string& folder);

// The file name in the folder of runs of one of a run's tables: "KEY.summary.csv".
std::string RunFile(const std::string& folder, const SweepRun& run, const std::string& option);

}  // namespace torvasin::arena::sweep

#endif  // TORVASIN_ARENA_SWEEP_SWEEP_H
