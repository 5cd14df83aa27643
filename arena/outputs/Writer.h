// What every output of a run is to the run loop: a writer that may write a
// header, something after each tick, something at the end of each run (or
// of the first run alone) and something at the end of the batch. The
// program's table of outputs (program/Outputs.h) gives each its option, its
// file and its worker's file; the run loop calls every writer alike.
#ifndef TORVASIN_ARENA_WRITER_H
#define TORVASIN_ARENA_WRITER_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

struct KindTick;
struct RunResult;

// The formats of the outputs. An output writes one or more of them, chosen
// by its file's name (FormatOfName).
enum class Format { kText, kCsv, kJsonLines, kJson, kSvg, kHtml };

// The format a file's name asks for by its ending, in any letter case:
// ".csv", ".jsonl", ".json" (one JSON document, which no output writes);
// nothing for any other ending.
std::optional<Format> FormatOfName(const std::string& path);

// A run as its outputs see it, from its start to its end.
struct RunView {
    std::int64_t run = 1;           // from 1
    const WorldSettings& settings;  // this run's, its seed included
    std::int64_t ticks = 0;         // of the run
    const World& world;
    const std::vector<std::string>& libraryOfKind;  // per kind, as the outputs name it
    const std::vector<std::int64_t>& failedByKind;  // since the start of the run
    std::string heading;                            // "torvasin-arena: 256x256 grid, ..., seed S"
    std::string command;                            // the command that plays the run again
    std::string commandFolder;                      // where it runs from
    std::string commandShell;                       // what it is quoted for: "posix" or "cmd"
    std::int64_t tick = 0;                          // the tick just run; 0 before the first
    // That tick's rows, one per kind, when a writer asked for them.
    const std::vector<KindTick>* kindRows = nullptr;
    // Each organism's state at the start of its last turn, by index, when a
    // writer asked for them (NeedsTurnStarts).
    const std::vector<TurnStart>* turnStarts = nullptr;
    // The deaths of that tick, in the order they happened, when a writer
    // asked for them (NeedsDeaths).
    const std::vector<Death>* deaths = nullptr;
};

// A batch at its end, as its outputs see it.
struct BatchView {
    const std::string& summary;                     // as printed
    const std::vector<RunResult>& results;          // per run, in run order
    const std::vector<std::string>& libraryOfKind;  // per kind, as the outputs name it
};

class OutputWriter {
public:
    // Which runs the output shows.
    enum class Span {
        kEveryRun,  // each run of a batch, one after the other
        kFirstRun,  // the first run (seed S), as a run of its own would, or the
                    // first FirstRuns() runs
        kBatch,     // the whole batch, once, at its end
    };

    virtual ~OutputWriter() = default;
    virtual Span Shows() const = 0;
    // Whether Tick needs the tick's rows of each kind.
    virtual bool NeedsKindRows() const { return false; }
    // Whether Tick needs each organism's state at the start of its turn.
    virtual bool NeedsTurnStarts() const { return false; }
    // Whether Tick needs the tick's deaths.
    virtual bool NeedsDeaths() const { return false; }
    // With kFirstRun, how many of the first runs it shows.
    virtual std::int64_t FirstRuns() const { return 1; }

    // Once, at the top of the file; not in a worker's file.
    virtual void Header(std::ostream&) {}
    // Before a run that it shows, when its world is yet to be made.
    virtual void Prepare(WorldSettings&) {}
    // Once the world is made, before the first tick.
    virtual void Begin(const RunView&) {}
    virtual void Tick(std::ostream&, const RunView&) {}
    virtual void End(std::ostream&, const RunView&) {}
    // At the end of the batch (of one run, too), whatever runs it shows; not
    // in a worker.
    virtual void EndBatch(std::ostream&, const BatchView&) {}
    // After EndBatch, when an interrupt cut the batch short and the runs
    // that finished are kept (--keep-finished): says so in the file.
    virtual void Interrupted(std::ostream&, std::int64_t /*finished*/, std::int64_t /*runs*/) {}
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_WRITER_H
