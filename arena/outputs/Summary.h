// The table printed at the end of a run: per kind, how many are alive and
// what they did.
//
// The outputs, by file:
//   Summary.h     the table at the end of a run or a batch
//   Stats.h       the per-tick statistics, CSV or JSON Lines
//   Picture.h     the SVG picture
//   MapImages.h   the grid's PNG images in the picture and the page
//   Viewer.h      the viewer page (its page, style and scripts in viewer/)
//   OutputFile.h  files replaced whole or not at all
//   Encoders.h    what the outputs share: means, JSON and CSV strings,
//                 zlib streams, the PNG container, Base64
//   Palette.h     the kinds' and levels' colours, and each organism's dot
#ifndef TORVASIN_ARENA_SUMMARY_H
#define TORVASIN_ARENA_SUMMARY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

struct KindTotals {
    std::string name;
    std::int64_t organisms = 0;
    std::int64_t alive = 0;
    std::int64_t moves = 0;
    std::int64_t attacks = 0;
    std::int64_t hits = 0;
    std::int64_t gated = 0;
    std::int64_t levelSum = 0;  // levels of the cells under the living ones
};

// One row per kind, then the row "all".
std::vector<KindTotals> Totals(const World& world);

// The mean level under the living organisms, as MeanOf gives it.
std::string MeanLevel(const KindTotals& totals);

// The heading line, the table, and the count of failed turns. With
// libraryOfKind (a run whose kinds have libraries of their own), a line per
// kind names its library and counts its failed turns (failedByKind).
std::string FormatSummary(const std::string& heading, const World& world, std::int64_t failedTurns,
                          const std::vector<std::string>& libraryOfKind = {},
                          const std::vector<std::int64_t>& failedByKind = {});

// One run of a batch, as the batch's summary sees it.
struct RunResult {
    std::uint64_t seed = 0;
    std::vector<std::int64_t> aliveByKind;
    std::vector<std::int64_t> failedByKind;
};

// A run's result from its world at the end.
RunResult ResultOf(std::uint64_t seed, const World& world,
                   const std::vector<std::int64_t>& failedByKind);

// The summary of a batch: the heading, a row per run (its seed, the living
// per kind, its failed turns), then per kind the mean, standard deviation,
// least and most of the living over the runs and in how many runs the kind
// alone had the most; then the runs where kinds tied for the most, the
// libraries (with libraryOfKind, as FormatSummary) and the failed turns.
std::string FormatBatchSummary(const std::string& heading, const std::vector<RunResult>& runs,
                               const std::vector<std::string>& libraryOfKind = {});

class OutputWriter;
// --summary FILE: the summary as printed, once, at the end of the batch.
std::unique_ptr<OutputWriter> SummaryTextWriter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SUMMARY_H
