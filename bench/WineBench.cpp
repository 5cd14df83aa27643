// The turn benchmarks of the Windows target, run under Wine: OrgRun of
// Torvasin.dll against the replays in TorvasinReplays.dll, both loaded with
// LoadLibrary, on the same cheap host, built for i386 with no benchmark
// library:
//   torvasin_bench_wine [--repetitions=N] [--min-time-ms=M]
// Each repetition times every turn and replay once, in a fresh random
// order, each over at least M ms of turns; the table gives the median of
// the repetitions and half their range. Before timing, every replay is
// checked call for call against the DLL's own turn. Times are reported,
// never asserted: the exit status says whether the set-up held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Library.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

// The goal, on turns whose names are at most kGoalNameBytes long: against
// the floor, the calls and the name work the behaviour requires.
constexpr double kWineFloorGoal = 1.15;
constexpr std::size_t kGoalNameBytes = 40;

// The values index kVariantIds, Turn::samples and the medians, so the order must match the ids.
// kPlugin stays first because the replay check starts at kReplay and runs to kVariantCount.
enum Variant { kPlugin, kReplay, kFlow, kBound, kFloor, kVariantCount };
constexpr const char* kVariantIds[kVariantCount] = {"plugin", "replay", "flow", "bound", "floor"};

// The replay of a variant other than the plug-in.
ReplayFn ReplayOf(const GeneratedReplay& replays, int variant) {
    // kPlugin would fall to the default and get the floor replay, so callers must deal with it
    // before they ask.
    switch (variant) {
        case kReplay:
            return replays.constant;
        case kFlow:
            return replays.flow;
        case kBound:
            return replays.bound;
        default:
            return replays.floor;
    }
}

// One turn case with its host, its recorded calls and its timings. The host is built from the
// layout, so layout must stay declared before it: members are initialised in that order. Jobs keep
// plain pointers to a Turn, which is why Main holds each in a unique_ptr whose target stays put
// when the vector grows.
struct Turn {
    explicit Turn(const TurnCase& turnCase) : layout(turnCase), host(layout.Host()) {}

    TurnLayout layout;
    CheapHost host;
    Recording recording;
    const GeneratedReplay* replays = nullptr;
    std::vector<double> samples[kVariantCount];  // ns per turn, one per repetition
};

using Clock = std::chrono::steady_clock;

// Nanoseconds per turn over count turns.
template <typename Run>
double Time(Run&& run, long count) {
    // The clock is read only around the whole loop, so its own cost is spread over count turns.
    // count must be above zero, since it divides the result.
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i) run();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(count);
}

// Takes a copy because it sorts. An even number of values gives the mean of the middle two: 1, 2,
// 4, 9 gives 3. No values give 0, which the ratios in the table test for before dividing.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
// Samples of 90, 100 and 114 ns give 12, whatever lies between the extremes.
double HalfRange(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return (*most - *least) / 2;
}

// Returns whether arg carries this flag, not whether its number is good; a bad number comes back
// as true with value -1. So "--repetitions=5x" is recognised and then refused by the caller. A
// number too large for long is clamped by strtol and so fails the range test too.
bool ParseCount(const std::string& arg, const char* flag, long& value) {
    const std::size_t length = std::strlen(flag);
    if (arg.compare(0, length, flag) != 0) return false;
    char* end = nullptr;
    const long parsed = std::strtol(arg.c_str() + length, &end, 10);
    if (end == arg.c_str() + length || *end != '\0' || parsed < 0 || parsed > 100000) {
        value = -1;
    } else {
        value = parsed;
    }
    return true;
}

// Returns 2 for bad arguments, 1 when loading or a check fails, and 0 once the table is printed,
// even if the goal was missed.
int Main(int argc, char** argv) {
    long repetitions = 15;
    long minTimeMs = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long* target = nullptr;
        long value = 0;
        if (ParseCount(arg, "--repetitions=", value)) {
            target = &repetitions;
        } else if (ParseCount(arg, "--min-time-ms=", value)) {
            target = &minTimeMs;
        }
        // Zero repetitions would leave no samples to take a median of. A minimum time of zero is
        // accepted: each job then runs a single turn per repetition.
        if (target == nullptr || value < 0 || (target == &repetitions && value == 0)) {
            std::fprintf(stderr,
                         "%s: bad argument %s\nusage: %s [--repetitions=N] [--min-time-ms=M]\n",
                         argv[0], argv[i], argv[0]);
            return 2;
        }
        *target = value;
    }

    // This owns both libraries until Main returns; the function pointers and the replay set taken
    // from it below are used up to the end.
    const LoadedTurns loaded = LoadPluginAndReplays(argv[0]);
    if (loaded.replays == nullptr) return 1;
    const host::Library* const library = loaded.plugin.get();
    const host::Library* const replayLibrary = loaded.replayLibrary.get();
    const ReplaySet* const replays = loaded.replays;
    const OrgRunFn run = library->Run();

    std::string error;
    std::vector<std::unique_ptr<Turn>> turns;
    for (const TurnCase& turnCase : Turns()) {
        auto turn = std::make_unique<Turn>(turnCase);
        turn->recording = RecordTurn(turn->layout, run, error);
        turn->replays = FindReplay(*replays, turnCase.id);
        // An error from the recording is kept rather than replaced by this one.
        if (error.empty() && turn->replays == nullptr) {
            error = std::string(turnCase.id) + ": no replay was generated for this turn";
        }
        // The loop runs only while error is empty, which also means the replays were found and can
        // be dereferenced. The first variant that differs ends it.
        for (int v = kReplay; v < kVariantCount && error.empty(); ++v) {
            error = CheckReplay(turn->layout, turn->recording, ReplayOf(*turn->replays, v),
                                std::string(turnCase.id) + "/" + kVariantIds[v]);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        turns.push_back(std::move(turn));
    }

    // Every (turn, variant) pair, each with the count of turns that fills
    // the minimum time.
    struct Job {
        Turn* turn;
        int variant;
        long count;
    };
    // Runs one timed batch on the turn's own host. The replay is looked up before the clock
    // starts, so the switch in ReplayOf is not part of the time.
    const auto once = [run](Turn& turn, int variant, long count) {
        IOrganism* organism = turn.host.Interface();
        if (variant == kPlugin) return Time([&] { run(organism); }, count);
        const ReplayFn replay = ReplayOf(*turn.replays, variant);
        return Time([&] { replay(*organism); }, count);
    };
    std::vector<Job> jobs;
    for (auto& turn : turns) {
        for (int v = 0; v < kVariantCount; ++v) {
            // A probe of 1000 turns sets the batch size: at 200 ns a turn, 10 ms needs 1e7 / 200 =
            // 50000 turns. The floor of 1 ns keeps a probe that measured zero from dividing by
            // zero, and a batch has at least one turn.
            const double probe = once(*turn, v, 1000);
            const double wanted = static_cast<double>(minTimeMs) * 1e6 / std::max(probe, 1.0);
            jobs.push_back({turn.get(), v, std::max(1L, static_cast<long>(wanted))});
        }
    }
    // The seed is fixed, so runs of the same build shuffle alike. Each repetition shuffles the
    // previous order again, so a slow drift of the machine does not fall on the same variant each
    // time.
    std::mt19937 order(20261220);
    for (long r = 0; r < repetitions; ++r) {
        std::shuffle(jobs.begin(), jobs.end(), order);
        for (const Job& job : jobs) {
            job.turn->samples[job.variant].push_back(once(*job.turn, job.variant, job.count));
        }
    }
    // Checked after the probes and repetitions together, outside the timed code. A host left with
    // references or unexpected calls stops the program before any times are printed.
    for (auto& turn : turns) {
        if (turn->host.References() != 0 || turn->host.UnexpectedCalls() != 0) {
            std::fprintf(stderr, "%s: %s: references or unexpected calls left\n", argv[0],
                         turn->layout.Case().id);
            return 1;
        }
    }

    std::printf("\nUnder Wine, i386: %s against %s, %ld repetitions of at least %ld ms each\n\n",
                library->LoadedFile().c_str(), replayLibrary->LoadedFile().c_str(), repetitions,
                minTimeMs);
    std::printf(
        "| Turn | Plug-in ns | Replay ns | Flow ns | Bound ns | Floor ns | Plug-in / replay | "
        "Bound / replay | Plug-in / floor |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    double worst = 0;
    double worstReplay = 0;
    double worstBound = 0;
    double worstFloorToBound = 0;
    double worstSpread = 0;
    for (const auto& turn : turns) {
        double median[kVariantCount];
        std::string cells[kVariantCount];
        for (int v = 0; v < kVariantCount; ++v) {
            median[v] = Median(turn->samples[v]);
            // The spread is relative to the median: half a range of 6 ns around 200 ns is 0.03,
            // printed as 3.0 %.
            const double spread = median[v] > 0 ? HalfRange(turn->samples[v]) / median[v] : 0.0;
            worstSpread = std::max(worstSpread, spread);
            char text[48];
            std::snprintf(text, sizeof text, "%.1f ±%.1f %%", median[v], 100 * spread);
            cells[v] = text;
        }
        const double toReplay = median[kReplay] > 0 ? median[kPlugin] / median[kReplay] : 0.0;
        const double toFloor = median[kFloor] > 0 ? median[kPlugin] / median[kFloor] : 0.0;
        const double boundToReplay = median[kReplay] > 0 ? median[kBound] / median[kReplay] : 0.0;
        // Turns with longer names are printed and marked, but count toward none of the worst
        // ratios. They do count toward the worst spread.
        const bool goal = turn->layout.Case().nameBytes <= kGoalNameBytes;
        if (goal) {
            worst = std::max(worst, toFloor);
            worstReplay = std::max(worstReplay, toReplay);
            worstBound = std::max(worstBound, boundToReplay);
            // Floor over bound, the other way up from the table's bound column: it shows what the
            // floor's name work costs beside copies that know each length.
            if (median[kBound] > 0) {
                worstFloorToBound = std::max(worstFloorToBound, median[kFloor] / median[kBound]);
            }
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %.2f | %.2f | %.2f%s |\n",
                    turn->layout.Case().title, cells[kPlugin].c_str(), cells[kReplay].c_str(),
                    cells[kFlow].c_str(), cells[kBound].c_str(), cells[kFloor].c_str(), toReplay,
                    boundToReplay, toFloor, goal ? "" : " (beside the goal)");
    }
    std::printf(
        "\nTimes: the median of the repetitions; ± is half their range (at most %.1f %%).\n",
        100 * worstSpread);
    // The verdict uses the unrounded ratio, so 1.154 is printed as 1.15 and still counts as
    // missed.
    std::printf(
        "Goal: under Wine, plug-in / floor in time at most %.2f on every turn with names up to %zu "
        "bytes: %s (at most %.2f)\n",
        kWineFloorGoal, kGoalNameBytes, worst <= kWineFloorGoal ? "met" : "MISSED", worst);
    std::printf(
        "  (the floor's name work, against copies that know each length: floor / bound at most "
        "%.2f)\n"
        "For information, against the constant replay: plug-in / replay at most %.2f, bound / "
        "replay at most %.2f\n",
        worstFloorToBound, worstReplay, worstBound);
    return 0;
}

}  // namespace
}  // namespace torvasin::bench

int main(int argc, char** argv) { return torvasin::bench::Main(argc, argv); }
