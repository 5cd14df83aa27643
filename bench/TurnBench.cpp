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

#include "Callgrind.h"
#include "Library.h"
#include "TurnFigures.h"

namespace torvasin::bench {
namespace {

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
        const auto dumps = ReadCallgrindDumps(instructionFile, error);
        if (!dumps) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 2;
        }
        instructions.emplace();
        for (const auto& [name, events] : *dumps) {
            const auto found = events.find("Ir");
            if (found != events.end()) (*instructions)[name] = found->second / kCountedTurns;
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
