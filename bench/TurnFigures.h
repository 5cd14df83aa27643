// The turns that the turn benchmark times (TurnBench.cpp), what it
// measured of each, and the report of the figures (TurnReport.cpp).
#ifndef TORVASIN_BENCH_TURN_FIGURES_H
#define TORVASIN_BENCH_TURN_FIGURES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "CheapHost.h"
#include "GeneratedReplays.h"
#include "Turns.h"

namespace torvasin::bench {

// The goals, on turns whose names are at most kGoalNameBytes long: against
// the floor, the calls and the name work the behaviour requires.
inline constexpr double kFloorTimeGoal = 1.05;
inline constexpr double kFloorInstructionGoal = 1.20;
inline constexpr std::size_t kGoalNameBytes = 40;
inline constexpr std::uint64_t kDllBytesGoal = 24 * 1024;

// What is timed for each turn.
enum Variant { kPlugin, kReplay, kFlow, kBound, kFloor, kProgramReplay, kVariantCount };
inline constexpr const char* kVariantIds[kVariantCount] = {"plugin", "replay", "flow",
                                                           "bound",  "floor",  "program_replay"};

// The time of a turn: the median of the repetitions' means and their least
// and greatest, or the one run's mean for all three.
struct Timing {
    double median = 0;
    double least = 0;
    double most = 0;
    bool repeated = false;
    bool found = false;

    // Half the range, as a share of the median.
    double Spread() const { return median > 0 ? (most - least) / 2 / median : 0.0; }
};

struct Turn {
    explicit Turn(const TurnCase& turnCase) : layout(turnCase), host(layout.Host()) {}

    const TurnCase& Case() const { return layout.Case(); }
    std::string Name(Variant variant) const {
        return std::string("turn/") + Case().id + "/" + kVariantIds[variant];
    }
    ReplayFn Replay(Variant variant) const {
        switch (variant) {
            case kReplay:
                return library->constant;
            case kFlow:
                return library->flow;
            case kBound:
                return library->bound;
            case kFloor:
                return library->floor;
            case kProgramReplay:
                return program->constant;
            default:
                return nullptr;
        }
    }

    TurnLayout layout;
    CheapHost host;  // the one every benchmark of the turn times
    Recording recording;
    const GeneratedReplay* library = nullptr;  // the replays in TorvasinReplays
    const GeneratedReplay* program = nullptr;  // and in this program
    AllocationCount perTurn;                   // around one untimed turn
    double loopAllocations = 0;                // per turn, the most over the timed loops
    Timing times[kVariantCount];
    std::optional<double> instructions[kVariantCount];
};

// Whether the turn met the allocation goal: no heap allocation with a name
// that fits inline, at most one per longer name copy, and as many frees.
bool AllocationGoalMet(const Turn& turn);

// The table of every turn's figures, the notes and the goals, on standard
// output.
void PrintTable(const std::vector<std::unique_ptr<Turn>>& turns);

// The size and imports of the Windows library at path, and its goal.
void PrintWindowsLibrary(const std::string& path);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_TURN_FIGURES_H
