// The cost of a turn against the cost of its own host calls.
//
// Each turn layout is timed twice on the same cheap host: once as OrgRun of
// the loaded library runs it, and once as the replay baseline, the turn's
// host calls made as straight-line code with none of the plug-in's logic
// (GeneratedReplays.h). The ratio of the two is what the plug-in adds on top
// of the calls it must make. Heap allocations are counted around every
// timed loop and around one turn before it.
//
// After the runs a table gives, per turn, both times, the ratio and the
// allocations, then the size and imports of the Windows library when a
// build of it is at hand. Times are reported, never asserted: the exit
// status says only whether the set-up held (each layout repeats its calls
// turn after turn, and the replay makes exactly the calls of the turn) and,
// with --check-allocations, whether the allocation goal held.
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
#include "Library.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

// The ratio goal holds for turns whose names are at most kGoalNameBytes long.
constexpr double kRatioGoal = 1.25;
constexpr std::size_t kGoalNameBytes = 40;
constexpr std::uint64_t kDllBytesGoal = 64 * 1024;

// The time of a turn: the least of the repetitions' means when there are
// several, which is the steadiest figure on a shared machine; else the one
// run's mean.
struct Timing {
    double nanoseconds = 0;
    bool least = false;
    bool found = false;
};

struct Turn {
    explicit Turn(const TurnCase& turnCase) : layout(turnCase), host(layout.Host()) {}

    const TurnCase& Case() const { return layout.Case(); }

    TurnLayout layout;
    CheapHost host;  // the one both benchmarks of the turn time
    Recording recording;
    const GeneratedReplay* replay = nullptr;
    AllocationCount perTurn;     // around one untimed turn
    double loopAllocations = 0;  // per turn, the most over the timed loops
    Timing plugin;
    Timing baseline;
};

const GeneratedReplay* FindReplay(const char* id) {
    for (std::size_t i = 0; i < kGeneratedReplayCount; ++i) {
        if (std::strcmp(kGeneratedReplays[i].id, id) == 0) return &kGeneratedReplays[i];
    }
    return nullptr;
}

// Records the turn, and checks that its replay makes the same calls.
bool Prepare(Turn& turn, OrgRunFn run) {
    std::string error;
    turn.recording = RecordTurn(turn.layout, run, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    turn.replay = FindReplay(turn.Case().id);
    if (turn.replay == nullptr) {
        std::fprintf(stderr, "%s: no replay was generated for this turn\n", turn.Case().id);
        return false;
    }
    CallRecorder recorder(turn.layout.Host());
    turn.replay->replay(*recorder.Interface());
    const std::string difference = host::CompareTraces(
        turn.recording.calls, recorder.Calls(),
        std::string(turn.Case().id) + ": the replay against the turn", kSameTurn);
    if (!difference.empty()) {
        std::fprintf(stderr,
                     "%s\nRebuild torvasin_bench: the replays are written from the library it "
                     "loads.\n",
                     difference.c_str());
        return false;
    }

    const AllocationCount before = Allocations();
    run(turn.host.Interface());
    const AllocationCount after = Allocations();
    turn.perTurn = {after.allocations - before.allocations, after.frees - before.frees};
    return true;
}

constexpr const char* kLeast = "min";

double Least(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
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
            // The spread of a count over the repetitions is no count.
            const bool spread = run.run_type == Run::RT_Aggregate &&
                                (run.aggregate_name == "stddev" || run.aggregate_name == "cv");
            const auto allocations = run.counters.find("allocs");
            if (!spread && allocations != run.counters.end()) {
                double& most = loopAllocations[name];
                most = std::max(most, static_cast<double>(allocations->second));
            }
            const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == kLeast;
            if (run.run_type == Run::RT_Aggregate && !least) continue;
            Timing& timing = times[name];
            if (timing.least && !least) continue;
            timing = {run.GetAdjustedRealTime(), least, true};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, Timing> times;
    std::map<std::string, double> loopAllocations;
    bool failed = false;
};

std::string PluginName(const Turn& turn) {
    return std::string("turn/") + turn.Case().id + "/plugin";
}
std::string ReplayName(const Turn& turn) {
    return std::string("turn/") + turn.Case().id + "/replay";
}

void SetCounters(benchmark::State& state, const AllocationCount& before, std::size_t calls) {
    const AllocationCount after = Allocations();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(after.allocations - before.allocations),
                           benchmark::Counter::kAvgIterations);
    state.counters["calls"] = static_cast<double>(calls);
}

void Register(Turn& turn, OrgRunFn run) {
    benchmark::RegisterBenchmark(PluginName(turn).c_str(), [&turn, run](benchmark::State& state) {
        IOrganism* organism = turn.host.Interface();
        const AllocationCount before = Allocations();
        for (auto _ : state) run(organism);
        SetCounters(state, before, turn.recording.calls.size());
    })->ComputeStatistics(kLeast, Least);
    benchmark::RegisterBenchmark(ReplayName(turn).c_str(), [&turn](benchmark::State& state) {
        IOrganism& organism = *turn.host.Interface();
        void (*replay)(IOrganism&) = turn.replay->replay;
        const AllocationCount before = Allocations();
        for (auto _ : state) replay(organism);
        SetCounters(state, before, turn.replay->calls);
    })->ComputeStatistics(kLeast, Least);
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
    const std::optional<host::PeImage> image = host::ReadPeImage(path, error);
    if (!image) {
        std::printf(
            "  not read (%s). Build it with\n"
            "  cmake --preset bench-windows && cmake --build --preset bench-windows\n"
            "  and pass --windows-dll=build/bench-win/Torvasin.dll\n",
            error.c_str());
        return;
    }
    const host::PeImage& library = *image;
    const bool stripped = !library.symbolTable && library.DebugSections().empty();
    std::printf("  size: %llu bytes (%.1f KiB), %s\n",
                static_cast<unsigned long long>(library.fileBytes),
                static_cast<double>(library.fileBytes) / 1024.0,
                stripped ? "stripped" : "NOT stripped: it has a symbol table or debug sections");
    const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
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
        "\n| Turn | Host calls | Plug-in ns | Replay ns | Plug-in's own ns | Plug-in / replay | "
        "Allocations per turn |\n|---|---:|---:|---:|---:|---:|---:|\n");
    bool ratioMet = true;
    bool allocationsMet = true;
    bool least = true;
    for (const auto& turn : turns) {
        const double ratio = turn->baseline.nanoseconds > 0
                                 ? turn->plugin.nanoseconds / turn->baseline.nanoseconds
                                 : 0.0;
        const bool goal = turn->Case().nameBytes <= kGoalNameBytes;
        if (goal) ratioMet = ratioMet && ratio <= kRatioGoal;
        allocationsMet = allocationsMet && AllocationGoalMet(*turn);
        least = least && turn->plugin.least && turn->baseline.least;
        std::printf("| %s | %zu | %.1f | %.1f | %.1f | %.2f%s | %llu |\n", turn->Case().title,
                    turn->recording.calls.size(), turn->plugin.nanoseconds,
                    turn->baseline.nanoseconds,
                    turn->plugin.nanoseconds - turn->baseline.nanoseconds, ratio,
                    goal ? "" : " (beside the goal)",
                    static_cast<unsigned long long>(turn->perTurn.allocations));
    }
    std::printf("\nTimes: real time per turn, %s.\n",
                least ? "the least of the repetitions' means" : "the mean of one run each");
    std::printf(
        "Goal: plug-in / replay at most %.2f on every turn with names up to %zu bytes: %s\n",
        kRatioGoal, kGoalNameBytes, ratioMet ? "met" : "MISSED");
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
    bool checkAllocations = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--windows-dll=", 0) == 0) {
            dll = arg.substr(std::strlen("--windows-dll="));
        } else if (arg == "--check-allocations") {
            checkAllocations = true;
        } else {
            std::fprintf(stderr,
                         "%s: unknown argument %s\n"
                         "usage: %s [benchmark flags] [--windows-dll=PATH] [--check-allocations]\n",
                         argv[0], argv[i], argv[0]);
            return 2;
        }
    }

    std::unique_ptr<host::Library> library;
    try {
        library = host::LoadPlugin(host::PluginBesideProgram());
    } catch (const host::PluginError& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    const OrgRunFn run = library->Run();

    std::vector<std::unique_ptr<Turn>> turns;
    for (const TurnCase& turnCase : Turns()) {
        turns.push_back(std::make_unique<Turn>(turnCase));
        if (!Prepare(*turns.back(), run)) return 1;
        Register(*turns.back(), run);
    }

    TableReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool complete = true;
    for (auto& turn : turns) {
        turn->plugin = reporter.times[PluginName(*turn)];
        turn->baseline = reporter.times[ReplayName(*turn)];
        turn->loopAllocations = reporter.loopAllocations[PluginName(*turn)];
        complete = complete && turn->plugin.found && turn->baseline.found;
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
