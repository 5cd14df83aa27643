// The viewer page: one HTML page that holds the whole run (or the first
// runs of a batch) and plays it back in a browser, with no server and no
// network.
#ifndef TORVASIN_ARENA_VIEWER_H
#define TORVASIN_ARENA_VIEWER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/Encoders.h"
#include "outputs/Frames.h"
#include "outputs/Stats.h"
#include "world/World.h"

namespace torvasin::arena {

namespace viewer {
// Organisms times recorded ticks that a page holds at most. A longer run is
// recorded every k-th tick (keyframes), its last tick always included.
inline constexpr std::int64_t kFrameBudget = 1000000;
// Every page holds at least the first and the last tick.
inline constexpr std::int64_t kMaxPageOrganisms = kFrameBudget / 2;
// Points per line of the chart at most; longer runs are thinned alike.
inline constexpr std::int64_t kChartPoints = 1000;
// Runs of a batch one page holds at most; they share its frame budget.
inline constexpr std::int64_t kPageRuns = 100;

// One point of the chart, as a JSON object: the tick and, per series the
// page names, a value per kind from that tick's rows.
void WriteChartPoint(std::ostream& out, std::int64_t tick, const std::vector<KindTick>& rows);
// Whether the chart of a run of `ticks` ticks has a point at this tick.
bool ChartKeeps(std::int64_t tick, std::int64_t ticks);
}  // namespace viewer

// The runs of a batch of `runs` that the page holds: the first ones, as
// many as give each at least its first and last tick within the budget,
// kPageRuns at most.
std::int64_t PageRuns(std::int64_t organisms, std::int64_t runs);

// The tick recorded every `Stride` ticks for a run of this size.
std::int64_t PageStride(std::int64_t organisms, std::int64_t ticks);

// The command line the page's inspector shows, to trace a turn of the run
// again: the command (the page adds --trace T:N), the folder it runs from,
// and the shell it is quoted for ("posix" or "cmd").
struct PageCommand {
    std::string command;
    std::string folder;
    std::string shell;
};

class PageRecording {
public:
    // For a run of `ticks` ticks on this world, before the first, in a page
    // that holds runsInPage runs (each gets its share of the budget, and a
    // smaller image of the levels when there are many).
    PageRecording(const World& world, std::int64_t ticks, std::int64_t runsInPage = 1);

    // After each tick, with that tick's rows and each organism's state at
    // the start of its last turn (by index; none when not kept).
    void AddTick(std::int64_t tick, const World& world, const std::vector<KindTick>& rows,
                 const std::vector<TurnStart>* starts = nullptr);

    // The page of this run alone; heading is the run's one-line
    // description, libraryOfKind names each kind's library, command is the
    // command line that runs the same run again (the page adds --trace to
    // it). Write and WriteRun end the recording: no tick may follow.
    void Write(std::ostream& out, const World& world, const std::string& heading,
               const std::vector<std::string>& libraryOfKind, const PageCommand& command);
    // A page of several runs: its start, each run's data (WriteRun, the
    // runs separated by WriteRunSeparator) and its end, which says how many
    // runs the batch had.
    static void WritePageStart(std::ostream& out);
    void WriteRun(std::ostream& out, const World& world, const std::string& heading,
                  const std::vector<std::string>& libraryOfKind, const PageCommand& command);
    static void WriteRunSeparator(std::ostream& out);
    static void WritePageEnd(std::ostream& out, std::int64_t batchRuns);

    std::int64_t Stride() const { return stride_; }
    std::size_t Frames() const { return frameTicks_.size(); }

private:
    bool Keeps(std::int64_t tick) const;
    FrameSink Sink();

    std::int64_t ticks_;
    std::int64_t runsInPage_;
    std::int64_t stride_;
    std::int64_t chartStride_;
    std::size_t organisms_;
    std::vector<std::int64_t> kindCounts_;  // organisms per kind
    FrameEncoder encoder_;
    // The coded frames (Frames.h), compressed as they come; ended when the
    // page is written.
    Deflater frames_;
    std::vector<std::int64_t> frameTicks_;
    std::vector<std::vector<std::int64_t>> frameAlive_;  // per recorded tick, per kind
    std::vector<std::int64_t> chartTicks_;
    std::vector<std::vector<std::vector<std::optional<std::string>>>>
        chart_;  // per series, kind, point
};

class OutputWriter;
// --html: the page of the first runs of the batch (PageRuns), organisms
// of them per run.
std::unique_ptr<OutputWriter> PageWriter(std::int64_t organisms, std::int64_t runs);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_VIEWER_H
