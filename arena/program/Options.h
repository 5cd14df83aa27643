// The program's options: what the command line sets, how it is described
// to CLI11, and the checks made before anything is run or written.
#ifndef TORVASIN_ARENA_OPTIONS_H
#define TORVASIN_ARENA_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter/ProgramName.h"
#include "adapter/Simulation.h"
#include "program/SandboxOptions.h"
#include "program/WorldOptions.h"
#include "world/World.h"

namespace torvasin::arena {

// Runs in one batch at most.
inline constexpr std::int64_t kMaxRuns = 1000;

struct Options {
    WorldSettings world;
    std::int64_t ticks = 200;
    std::string plugin;  // empty: Torvasin.so (.dll) beside the program
    std::string svg = "arena.svg";
    bool svgNamed = false;  // --svg was given
    bool noSvg = false;
    std::string summary;            // empty or "-": standard output only
    std::string stats;              // per-tick statistics; "-": standard output
    std::string html;               // the viewer page
    std::vector<TraceRange> trace;  // --trace, in the order given
    std::optional<InjectedFailure> fail;
    bool quiet = false;
    std::vector<std::string> kindOptions;  // --kind NAME=PATH, as given
    std::vector<std::string> kindLibrary;  // per kind, the path --kind gives it, or empty
    std::int64_t runs = 1;
    std::string statsOrganisms;         // per-organism statistics
    bool statsOrganismsMemory = false;  // their rows with the memory cells
    std::int64_t jobs = 1;              // processes for a batch's runs
    // An interrupted batch writes the runs that finished, and says so.
    bool keepFinished = false;
    SandboxOptions sandbox;
    // A worker of a batch in processes runs only this run (from 1) for the
    // batch of that process id, and writes its files into this folder (see
    // Jobs.h).
    std::int64_t workerRun = 0;
    std::int64_t workerParent = 0;
    std::string workerFolder;
    std::vector<std::string> arguments;  // the command line as given, after the program
    // The files of the outputs whose options the table of outputs adds
    // itself, by option (Outputs.h).
    std::map<std::string, std::string> outputFiles;
    // The tables that go as CSV to a stream instead of a file, by option
    // ("--stats"): a descriptor that the process which started this one
    // reads (--table-descriptor, the Python module's runs). A batch in
    // processes is not offered there.
    std::map<std::string, std::ostream*> memory;
};

// The texts of the options that are checked once all of them are known.
struct TurnTexts {
    std::vector<std::string> trace;   // --trace TICK[-TICK]:ORGANISM, each as given
    std::string fail;                 // --fail-call TICK:ORGANISM:CALL
    std::string worker;               // --batch-worker RUN:PARENT:FOLDER
    std::vector<std::string> tables;  // --table-descriptor NAME=FD, each as given
};

// The program's command line: every option, its check and its help.
void AddOptions(CLI::App& app, Options& options, TurnTexts& turns);

// Bad input, told in one line.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs body (a run, a match) and returns its exit status. What it throws
// is told on err in one line after the program's name: BadInput with
// kExitBadInput, running out of memory or any other failure with
// kExitFailed.
int ReportingFailures(std::ostream& err, const std::function<int()>& body);

// The checks across options, and the turns and kinds' libraries worked out
// from their texts; throws BadInput.
void Validate(Options& options, const TurnTexts& turns);

// "torvasin-arena: 256x256 grid, 2 kinds x 100 organisms, 200 ticks, seed
// 1"; "..., 3 runs, seeds 1 to 3" for a batch, unless the seed of one of its
// runs is given.
std::string Heading(const Options& options, std::optional<std::uint64_t> seed = std::nullopt);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_OPTIONS_H
