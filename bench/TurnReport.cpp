/*
 * Prints benchmark results to standard output: a Markdown table of timed turns followed by goal
 * verdicts, and a separate check of a built Windows DLL. PrintTable walks the turns once, printing
 * a row for each while it feeds ratios into Goal accumulators, and prints the verdicts only after
 * the loop, when the worst figures are final. AllocationGoalMet supplies the heap verdict turn by
 * turn. PrintWindowsLibrary shares no state with the table and reads its figures from the file on
 * disk. The printing functions return nothing, so a missed goal shows only in the text.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "Image.h"
#include "TurnFigures.h"

namespace torvasin::bench {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char above 127 can become.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double Ratio(double part, double whole) { return whole > 0 ? part / whole : 0.0; }

std::string Instructions(const std::optional<double>& count) {
    if (!count) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", *count);
    return text;
}

// A goal over the turns it covers: met or missed, and the worst figure.
struct Goal {
    double worst = 0;
    // Keeps "no turn was added" apart from a true worst of 0, so that an unmeasured goal is not
    // reported as met.
    bool counted = false;
    void Add(double ratio) {
        worst = std::max(worst, ratio);
        counted = true;
    }
    // The verdict compares the unrounded figure: with a limit of 1.00, a worst of 1.004 prints as
    // 1.00 and still counts as MISSED.
    void Print(const char* what, double limit) const {
        if (!counted) {
            std::printf("Goal: %s at most %.2f: not measured\n", what, limit);
        } else {
            std::printf(
                "Goal: %s at most %.2f on every turn with names up to %zu bytes: %s "
                "(at most %.2f)\n",
                what, limit, kGoalNameBytes, worst <= limit ? "met" : "MISSED", worst);
        }
    }
};

}  // namespace

bool AllocationGoalMet(const Turn& turn) {
    // Up to kInlineNameBytes nothing may be allocated; above it, one allocation is allowed per
    // long name copy seen in the recording. A turn with 64-byte names and 5 such copies has a
    // limit of 5.
    const std::uint64_t limit =
        turn.Case().nameBytes <= kInlineNameBytes ? 0 : turn.recording.longNameCopies;
    // Both the per-turn count and the loop's figure must keep to the limit, and frees must equal
    // allocations, so a turn that keeps memory misses even when it is under the limit.
    return turn.perTurn.allocations <= limit &&
           turn.loopAllocations <= static_cast<double>(limit) &&
           turn.perTurn.frees == turn.perTurn.allocations;
}

void PrintWindowsLibrary(const std::string& path) {
    std::printf("\nWindows library: %s\n", path.c_str());
    std::string error;
    const std::optional<host::PeImage> image = host::ReadPeImage(path, error);
    if (!image) {
        std::printf(
            "  not read (%s). Build it with\n"
            "  cmake --preset bench-windows && cmake --build --preset bench-windows\n"
            "  and pass --windows-dll=build/bench-win/Torvasin.dll\n",
            error.c_str());
        // An unreadable file ends here with the build hint, before any goal line is printed.
        return;
    }
    const host::PeImage& library = *image;
    const bool stripped = !library.symbolTable && library.DebugSections().empty();
    std::printf("  size: %llu bytes (%.1f KiB), %s\n",
                static_cast<unsigned long long>(library.fileBytes),
                static_cast<double>(library.fileBytes) / 1024.0,
                stripped ? "stripped" : "NOT stripped: it has a symbol table or debug sections");
    // Lower case, because each import name goes through Lower before the lookup; an upper-case
    // entry here would never match.
    const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
    // An empty import list counts as missed. The loop below still lists each library after one has
    // failed the test.
    bool importsMet = !library.imports.empty();
    for (const host::PeImport& import : library.imports) {
        importsMet = importsMet && allowed.count(Lower(import.library)) != 0;
        std::printf("  imports from %s (%zu):", import.library.c_str(), import.functions.size());
        for (const std::string& function : import.functions) std::printf(" %s", function.c_str());
        std::printf("\n");
    }
    std::printf("Goal: stripped, at most %llu KiB, imports from KERNEL32 and msvcrt only: %s\n",
                static_cast<unsigned long long>(kDllBytesGoal / 1024),
                stripped && library.fileBytes <= kDllBytesGoal && importsMet ? "met" : "MISSED");
}

void PrintTable(const std::vector<std::unique_ptr<Turn>>& turns) {
    std::printf(
        "\n| Turn | Host calls | Plug-in ns | Replay ns | Flow ns | Bound ns | Floor ns "
        "| Plug-in / replay | Bound / replay | Plug-in / floor "
        "| Instructions: plug-in, replay, flow, bound, floor "
        "| Plug-in / floor, instructions | Allocations per turn |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Goal toReplayWorst, boundToReplay, floorToBound, floorTimeGoal, floorInstructionGoal;
    bool allocationsMet = true;
    bool repeated = true;
    double worstSpread = 0;
    for (const auto& turn : turns) {
        const Timing* t = turn->times;
        const double toReplay = Ratio(t[kPlugin].median, t[kReplay].median);
        const double toFloor = Ratio(t[kPlugin].median, t[kFloor].median);
        const std::optional<double>* n = turn->instructions;
        // The instruction ratio needs both counts. Without them the row shows "-" and the turn
        // stays out of the instruction goal, while its times still count.
        const bool counted = n[kPlugin] && n[kFloor];
        const double instructionsToFloor = counted ? Ratio(*n[kPlugin], *n[kFloor]) : 0.0;
        // Turns with longer names still get a row, but stay out of the ratio goals. The allocation
        // goal and the spread below cover them too.
        const bool goal = turn->Case().nameBytes <= kGoalNameBytes;
        if (goal) {
            toReplayWorst.Add(toReplay);
            boundToReplay.Add(Ratio(t[kBound].median, t[kReplay].median));
            floorToBound.Add(Ratio(t[kFloor].median, t[kBound].median));
            floorTimeGoal.Add(toFloor);
            if (counted) floorInstructionGoal.Add(instructionsToFloor);
        }
        allocationsMet = allocationsMet && AllocationGoalMet(*turn);
        // One variant without repetitions, in any turn, changes the wording of the note under the
        // table for all of them.
        for (int v = 0; v < kVariantCount; ++v) {
            repeated = repeated && t[v].repeated;
            worstSpread = std::max(worstSpread, t[v].Spread());
        }
        // Formats the median with its spread as a percentage: a median of 12.34 and a spread of
        // 0.015 give "12.3 ±1.5 %".
        const auto time = [](const Timing& timing) {
            char text[48];
            std::snprintf(text, sizeof text, "%.1f ±%.1f %%", timing.median, 100 * timing.Spread());
            return std::string(text);
        };
        std::printf(
            "| %s | %zu | %s | %s | %s | %s | %s | %.2f | %.2f | %.2f | %s, %s, %s, %s, %s | %s | "
            "%llu |\n",
            turn->Case().title, turn->recording.calls.size(), time(t[kPlugin]).c_str(),
            time(t[kReplay]).c_str(), time(t[kFlow]).c_str(), time(t[kBound]).c_str(),
            time(t[kFloor]).c_str(), toReplay, Ratio(t[kBound].median, t[kReplay].median), toFloor,
            Instructions(n[kPlugin]).c_str(), Instructions(n[kReplay]).c_str(),
            Instructions(n[kFlow]).c_str(), Instructions(n[kBound]).c_str(),
            Instructions(n[kFloor]).c_str(),
            counted ? (std::to_string(instructionsToFloor).substr(0, 4)).c_str() : "-",
            static_cast<unsigned long long>(turn->perTurn.allocations));
    }
    std::printf(
        "\nTimes: real time per turn, %s; ± is half the range of the repetitions (at most "
        "%.1f %%).\nReplays from TorvasinReplays, loaded as the plug-in is.\n",
        repeated ? "the median of the repetitions' means" : "the mean of one run each",
        100 * worstSpread);
    std::printf(
        "\nNote: the constant replay built into this program, beside the one loaded as "
        "the plug-in is:\n");
    for (const auto& turn : turns) {
        const Timing* t = turn->times;
        std::printf(
            "  %-16s in the program %.1f ns, loaded %.1f ns (%.2f); plug-in / program's "
            "replay %.2f\n",
            turn->Case().id, t[kProgramReplay].median, t[kReplay].median,
            Ratio(t[kProgramReplay].median, t[kReplay].median),
            Ratio(t[kPlugin].median, t[kProgramReplay].median));
    }
    std::printf("\n");
    floorTimeGoal.Print("plug-in / floor in time", kFloorTimeGoal);
    floorInstructionGoal.Print("plug-in / floor in instructions", kFloorInstructionGoal);
    // These three ratios carry no verdict. They are read straight from the accumulators, so they
    // show 0.00 when no turn was within the name limit.
    std::printf(
        "  (the floor's name work, against copies that know each length: floor / bound at most "
        "%.2f)\n"
        "For information, against the constant replay: plug-in / replay at most %.2f, bound / "
        "replay at most %.2f\n",
        floorToBound.worst, toReplayWorst.worst, boundToReplay.worst);
    std::printf(
        "Goal: no heap allocation with names up to %zu bytes, at most one per longer name copy: "
        "%s\n",
        kInlineNameBytes, allocationsMet ? "met" : "MISSED");
}

}  // namespace torvasin::bench
