// The cost of a turn against the cost of its own host calls.
//
// Each turn layout is timed on the same cheap host as OrgRun of the loaded
// library runs it, and as four replays of its host calls
// (GeneratedReplays.h): constant, with the turn's data flow, the bound (data
// flow plus name copies of known length) and the floor (data flow plus the
// required name work). The replays are timed from the
// library TorvasinReplays, loaded exactly as the plug-in is; the constant
// replay also from the copy built into this program, which sits elsewhere
// in the address space and runs at another speed. Heap allocations are
// counted around every timed loop and around one turn before it.
//
// After the runs a table gives, per turn, the median times with their
// spread, the ratios, the allocations and, when callgrind counted them
// (--count-instructions under callgrind, then --instructions=FILE), the
// instructions per turn; then the size and imports of the Windows library
// when a build of it is at hand. Times are reported, never asserted: the
// exit status says only whether the set-up held (each layout repeats its
// calls turn after turn, and every replay makes exactly the calls of the
// turn) and, with --check-allocations, whether the allocation goal held.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "CheapHost.h"
#include "GeneratedReplays.h"
#include "Image.h"
#include "Instructions.h"
#include "Library.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

// The goals, on turns whose names are at most kGoalNameBytes long: against
// the floor, the calls and the name work the behaviour requires.
constexpr double kFloorTimeGoal = 1.05;
constexpr double kFloorInstructionGoal = 1.20;
constexpr std::size_t kGoalNameBytes = 40;
constexpr std::uint64_t kDllBytesGoal = 24 * 1024;

// What is timed for each turn.
enum Variant { kPlugin, kReplay, kFlow, kBound, kFloor, kProgramReplay, kVariantCount };
constexpr const char* kVariantIds[kVariantCount] = {"plugin", "replay", "flow",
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

// Records the turn, and checks that each of its replays makes the same calls.
bool Prepare(Turn& turn, OrgRunFn run, const ReplaySet& library) {
    std::string error;
    turn.recording = RecordTurn(turn.layout, run, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    turn.library = FindReplay(library, turn.Case().id);
    turn.program = FindReplay(kGeneratedReplays, turn.Case().id);
    if (turn.library == nullptr || turn.program == nullptr) {
        std::fprintf(stderr, "%s: no replay was generated for this turn\n", turn.Case().id);
        return false;
    }
    for (int variant = kReplay; variant < kVariantCount; ++variant) {
        const std::string difference =
            CheckReplay(turn.layout, turn.recording, turn.Replay(static_cast<Variant>(variant)),
                        turn.Name(static_cast<Variant>(variant)));
        if (!difference.empty()) {
            std::fprintf(stderr,
                         "%s\nRebuild torvasin_bench: the replays are written from the library "
                         "it loads.\n",
                         difference.c_str());
            return false;
        }
    }

    const AllocationCount before = Allocations();
    run(turn.host.Interface());
    const AllocationCount after = Allocations();
    turn.perTurn = {after.allocations - before.allocations, after.frees - before.frees};
    return true;
}

constexpr const char* kLeast = "min";
constexpr const char* kMost = "max";

double Least(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}
double Most(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Collects the times of the runs while the console shows them.
class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            // The spread of a count over the repetitions is no count.
            const bool spread =
                aggregate && (run.aggregate_name == "stddev" || run.aggregate_name == "cv");
            const auto allocations = run.counters.find("allocs");
            if (!spread && allocations != run.counters.end()) {
                double& most = loopAllocations[name];
                most = std::max(most, static_cast<double>(allocations->second));
            }
            Timing& timing = times[name];
            const double time = run.GetAdjustedRealTime();
            if (!aggregate) {
                if (!timing.repeated) timing = {time, time, time, false, true};
            } else if (run.aggregate_name == "median") {
                timing.median = time;
                timing.repeated = timing.found = true;
            } else if (run.aggregate_name == kLeast) {
                timing.least = time;
            } else if (run.aggregate_name == kMost) {
                timing.most = time;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Timing> times;
    std::map<std::string, double> loopAllocations;
    bool failed = false;
};

void SetCounters(benchmark::State& state, const AllocationCount& before, std::size_t calls) {
    const AllocationCount after = Allocations();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(after.allocations - before.allocations),
                           benchmark::Counter::kAvgIterations);
    state.counters["calls"] = static_cast<double>(calls);
}

void Register(Turn& turn, OrgRunFn run) {
    benchmark::RegisterBenchmark(turn.Name(kPlugin).c_str(),
                                 [&turn, run](benchmark::State& state) {
                                     IOrganism* organism = turn.host.Interface();
                                     const AllocationCount before = Allocations();
                                     for (auto _ : state) run(organism);
                                     SetCounters(state, before, turn.recording.calls.size());
                                 })
        ->ComputeStatistics(kLeast, Least)
        ->ComputeStatistics(kMost, Most);
    for (int variant = kReplay; variant < kVariantCount; ++variant) {
        const ReplayFn replay = turn.Replay(static_cast<Variant>(variant));
        benchmark::RegisterBenchmark(turn.Name(static_cast<Variant>(variant)).c_str(),
                                     [&turn, replay](benchmark::State& state) {
                                         IOrganism& organism = *turn.host.Interface();
                                         const AllocationCount before = Allocations();
                                         for (auto _ : state) replay(organism);
                                         SetCounters(state, before, turn.library->calls);
                                     })
            ->ComputeStatistics(kLeast, Least)
            ->ComputeStatistics(kMost, Most);
    }
}

// Under callgrind: every turn's instructions, each variant on its own.
void CountInstructions(std::vector<std::unique_ptr<Turn>>& turns, OrgRunFn run) {
    for (auto& turn : turns) {
        IOrganism* organism = turn->host.Interface();
        CountTurns(turn->Name(kPlugin), [&] { run(organism); });
        for (int variant = kReplay; variant < kVariantCount; ++variant) {
            const ReplayFn replay = turn->Replay(static_cast<Variant>(variant));
            CountTurns(turn->Name(static_cast<Variant>(variant)), [&] { replay(*organism); });
        }
    }
}

bool AllocationGoalMet(const Turn& turn) {
    const std::uint64_t limit =
        turn.Case().nameBytes <= kInlineNameBytes ? 0 : turn.recording.longNameCopies;
    return turn.perTurn.allocations <= limit &&
           turn.loopAllocations <= static_cast<double>(limit) &&
           turn.perTurn.frees == turn.perTurn.allocations;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void PrintWindowsLibrary(const std::string& path) {
    std::printf("\nWindows library: %s\n", path.c_str());
    std::string error;
    const std::optional<support::PeImage> image = support::ReadPeImage(path, error);
    if (!image) {
        std::printf(
            "  not read (%s). Build it with\n"
            "  cmake --preset bench-windows && cmake --build --preset bench-windows\n"
            "  and pass --windows-dll=build/bench-win/Torvasin.dll\n",
            error.c_str());
        return;
    }
    const support::PeImage& library = *image;
    const bool stripped = !library.symbolTable && library.DebugSections().empty();
    std::printf("  size: %llu bytes (%.1f KiB), %s\n",
                static_cast<unsigned long long>(library.fileBytes),
                static_cast<double>(library.fileBytes) / 1024.0,
                stripped ? "stripped" : "NOT stripped: it has a symbol table or debug sections");
    const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
    bool importsMet = !library.imports.empty();
    for (const support::PeImport& import : library.imports) {
        importsMet = importsMet && allowed.count(Lower(import.library)) != 0;
        std::printf("  imports from %s (%zu):", import.library.c_str(), import.functions.size());
        for (const std::string& function : import.functions) std::printf(" %s", function.c_str());
        std::printf("\n");
    }
    std::printf("Goal: stripped, at most %llu KiB, imports from KERNEL32 and msvcrt only: %s\n",
                static_cast<unsigned long long>(kDllBytesGoal / 1024),
                stripped && library.fileBytes <= kDllBytesGoal && importsMet ? "met" : "MISSED");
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
    bool counted = false;
    void Add(double ratio) {
        worst = std::max(worst, ratio);
        counted = true;
    }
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
        const bool counted = n[kPlugin] && n[kFloor];
        const double instructionsToFloor = counted ? Ratio(*n[kPlugin], *n[kFloor]) : 0.0;
        const bool goal = turn->Case().nameBytes <= kGoalNameBytes;
        if (goal) {
            toReplayWorst.Add(toReplay);
            boundToReplay.Add(Ratio(t[kBound].median, t[kReplay].median));
            floorToBound.Add(Ratio(t[kFloor].median, t[kBound].median));
            floorTimeGoal.Add(toFloor);
            if (counted) floorInstructionGoal.Add(instructionsToFloor);
        }
        allocationsMet = allocationsMet && AllocationGoalMet(*turn);
        for (int v = 0; v < kVariantCount; ++v) {
            repeated = repeated && t[v].repeated;
            worstSpread = std::max(worstSpread, t[v].Spread());
        }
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

// The console's options as the library's own reporter would take them: a
// table, in colour when --benchmark_color asks for it or, by default, when
// the output is a terminal.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv) {
    std::string color = "auto";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_color=", 0) == 0) color = arg.substr(arg.find('=') + 1);
    }
    const bool colored = color == "auto" ? isatty(STDOUT_FILENO) != 0
                                         : color == "true" || color == "yes" || color == "1";
    return colored ? benchmark::ConsoleReporter::OO_ColorTabular
                   : benchmark::ConsoleReporter::OO_Tabular;
}

int Main(int argc, char** argv) {
    const benchmark::ConsoleReporter::OutputOptions options = ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::string dll = TORVASIN_BENCH_WINDOWS_DLL;
    std::string instructionFile;
    bool checkAllocations = false;
    bool countInstructions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--windows-dll=", 0) == 0) {
            dll = arg.substr(std::strlen("--windows-dll="));
        } else if (arg.rfind("--instructions=", 0) == 0) {
            instructionFile = arg.substr(std::strlen("--instructions="));
        } else if (arg == "--check-allocations") {
            checkAllocations = true;
        } else if (arg == "--count-instructions") {
            countInstructions = true;
        } else {
            std::fprintf(stderr,
                         "%s: unknown argument %s\n"
                         "usage: %s [benchmark flags] [--windows-dll=PATH] [--check-allocations] "
                         "[--instructions=CALLGRIND_OUT]\n"
                         "       valgrind --tool=callgrind --collect-atstart=no "
                         "--callgrind-out-file=CALLGRIND_OUT %s --count-instructions\n",
                         argv[0], argv[i], argv[0], argv[0]);
            return 2;
        }
    }
    if (countInstructions && !UnderCallgrind()) {
        std::fprintf(stderr, "%s: --count-instructions runs under valgrind --tool=callgrind\n",
                     argv[0]);
        return 2;
    }
    std::optional<std::map<std::string, double>> instructions;
    if (!instructionFile.empty()) {
        std::string error;
        instructions = ReadInstructionCounts(instructionFile, error);
        if (!instructions) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 2;
        }
    }

    const LoadedTurns loaded = LoadPluginAndReplays(argv[0]);
    if (loaded.replays == nullptr) return 1;
    const host::Library* const library = loaded.plugin.get();
    const ReplaySet* const replaySet = loaded.replays;
    const OrgRunFn run = library->Run();

    std::vector<std::unique_ptr<Turn>> turns;
    for (const TurnCase& turnCase : Turns()) {
        turns.push_back(std::make_unique<Turn>(turnCase));
        if (!Prepare(*turns.back(), run, *replaySet)) return 1;
        if (!countInstructions) Register(*turns.back(), run);
    }
    if (countInstructions) {
        CountInstructions(turns, run);
        return 0;
    }

    TableReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool complete = true;
    for (auto& turn : turns) {
        for (int variant = 0; variant < kVariantCount; ++variant) {
            const std::string name = turn->Name(static_cast<Variant>(variant));
            turn->times[variant] = reporter.times[name];
            complete = complete && turn->times[variant].found;
            if (instructions && instructions->count(name) != 0) {
                turn->instructions[variant] = instructions->at(name);
            }
        }
        turn->loopAllocations = reporter.loopAllocations[turn->Name(kPlugin)];
        if (turn->host.References() != 0 || turn->host.UnexpectedCalls() != 0) {
            std::fprintf(stderr, "%s: %d references left, %d unexpected calls\n", turn->Case().id,
                         turn->host.References(), turn->host.UnexpectedCalls());
            return 1;
        }
    }
    if (reporter.failed) return 1;
    // With a filter that leaves some runs out there is no table to give.
    if (!complete) return 0;

    PrintTable(turns);
    PrintWindowsLibrary(dll);

    if (checkAllocations) {
        for (const auto& turn : turns) {
            if (!AllocationGoalMet(*turn)) {
                std::fprintf(
                    stderr,
                    "%s: %llu allocations and %llu frees in one turn, %.2f per "
                    "turn over the timed loops\n",
                    turn->Case().id, static_cast<unsigned long long>(turn->perTurn.allocations),
                    static_cast<unsigned long long>(turn->perTurn.frees), turn->loopAllocations);
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace torvasin::bench

int main(int argc, char** argv) { return torvasin::bench::Main(argc, argv); }
