// Resources: memory and handles over many turns, threads left running, the time a turn takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "Slots.h"
#include "checks/Common.h"
#include "checks/Usage.h"

namespace torvasin::validate {
namespace {

// Growth from one measurement to the next, in both halves of a run: a leak
// grows in both, a one-off allocation of the system's in one at most.
struct Growth {
    std::int64_t memory[2];
    std::int64_t handles[2];
};

// Turns played on a fresh probe, measured after settled turns, after half
// more and after half more again; the measurements in growth, or a verdict.
template <typename Play>
std::optional<Verdict> Measured(Meter& meter, std::uint32_t settled, std::uint32_t half,
                                const char* which, Play play, Growth& growth) {
    Usage usage[3];
    const std::uint32_t at[3] = {settled, settled + half, settled + 2 * half};
    std::uint32_t played = 0;
    for (int i = 0; i < 3; ++i) {
        if (auto problem = play(played, at[i] - played)) return problem;
        played = at[i];
        std::string error;
        if (!meter.Measure(usage[i], error)) {
            return Fail("the process's memory and handles cannot be measured after " +
                        std::to_string(played) + " " + which + ": " + error +
                        " (a measurement that cannot be made is no pass)");
        }
    }
    const auto grew = [](std::uint64_t from, std::uint64_t to) {
        return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
    };
    for (int i = 0; i < 2; ++i) {
        growth.memory[i] = grew(usage[i].memory, usage[i + 1].memory);
        growth.handles[i] = grew(usage[i].handles, usage[i + 1].handles);
    }
    return std::nullopt;
}

// A leak of more than this a turn in both halves fails: 16 bytes a turn is
// 720 KiB over 45,000 turns, far above what the system's allocators settle
// by, and 32 bytes a turn leaked is 1.6 GB over 50 million turns.
constexpr std::int64_t kBytesPerTurn = 16;
// A failed turn is a failure raised through the plug-in; under
// AddressSanitizer its allocator keeps some of each one's memory in caches
// of its own, about as much as that limit, so that there a failed turn's
// limit is higher (a leak of 256 bytes a failed turn still fails).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kBytesPerFailedTurn = 64;
#else
constexpr std::int64_t kBytesPerFailedTurn = kBytesPerTurn;
#endif
constexpr std::int64_t kHandlesPerHalf = 8;

std::string Kib(std::int64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// The verdict of growth over turns of halves of half turns.
std::optional<Verdict> Judged(const Growth& g, std::uint32_t settled, std::uint32_t half,
                              const std::string& which, std::int64_t perTurn) {
    const auto turn = [](std::uint32_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "%u,%03u", n / 1000, n % 1000);
        return n >= 1000 ? std::string(text) : std::to_string(n);
    };
    const std::string first = turn(settled), middle = turn(settled + half),
                      last = turn(settled + 2 * half);
    const std::int64_t limit = perTurn * half;
    if (g.memory[0] > limit && g.memory[1] > limit) {
        return Fail("memory grew by " + Kib(g.memory[0]) + " from " + which + " " + first + " to " +
                    middle + " and by " + Kib(g.memory[1]) + " from " + middle + " to " + last +
                    ": " + std::to_string((g.memory[0] + g.memory[1]) / (2 * half)) +
                    " bytes a turn, where more than " + std::to_string(perTurn) +
                    " a turn in both halves is a leak");
    }
    if (g.handles[0] > kHandlesPerHalf && g.handles[1] > kHandlesPerHalf) {
        return Fail("the process holds " + std::to_string(g.handles[0] + g.handles[1]) +
                    " more handles after " + which + " " + last + " than after " + first + " (" +
                    std::to_string(g.handles[0]) + " more in the first " + turn(half) + ", " +
                    std::to_string(g.handles[1]) + " in the next)");
    }
    return std::nullopt;
}

std::string Grown(const Growth& g) {
    const std::int64_t memory = std::max<std::int64_t>(0, g.memory[0] + g.memory[1]);
    const std::int64_t handles = std::max<std::int64_t>(0, g.handles[0] + g.handles[1]);
    return (memory == 0 ? std::string("no growth of memory") : "memory +" + Kib(memory)) +
           (handles == 0 ? ", no more handles" : ", handles +" + std::to_string(handles));
}

Verdict ResourcesMemory(const Options& options) {
    // Opened before the plug-in is loaded, so that its descriptors cannot
    // take the meter's place.
    Meter meter;
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    constexpr std::uint32_t kSettled = 10000;
    constexpr std::uint32_t kHalf = 45000;
    Growth steady{};
    if (auto problem = Measured(
            meter, kSettled, kHalf, "turns",
            [&](std::uint32_t first, std::uint32_t turns) {
                return WorldTurns(loaded.run, probe, world, turns, first);
            },
            steady)) {
        return *problem;
    }
    if (auto problem = Judged(steady, kSettled, kHalf, "turn", kBytesPerTurn)) return *problem;

    // Turns that a host failure ends, at each slot in turn: what a turn
    // allocates must be given back on that way out too.
    std::vector<int> slots;
    for (int slot = 0; slot < kOrgSlotCount; ++slot) {
        if (host::IsUsed(slot) && slot != kSlotRelease) slots.push_back(slot);
    }
    constexpr std::uint32_t kFailedSettled = 2000;
    constexpr std::uint32_t kFailedHalf = 9000;
    World failing;
    Probe& failed = Probe::Make(failing);
    Growth failures{};
    BoardPhase("turns ended by a host failure");
    if (auto problem = Measured(
            meter, kFailedSettled, kFailedHalf, "failed turns",
            [&](std::uint32_t first, std::uint32_t turns) -> std::optional<Verdict> {
                for (std::uint32_t t = first; t < first + turns; ++t) {
                    failing.turn = t;
                    failed.failure = FailurePlan{slots[t % slots.size()], 0, false};
                    BoardTurn(t + 1, 0);
                    const host::Outcome outcome = failed.Turn(loaded.run);
                    failed.failure.reset();
                    if (auto unexpected =
                            Unexpected(outcome, failed, "in failed " + TurnText(t + 1)))
                        return unexpected;
                }
                BoardTurn(0, 0);
                return std::nullopt;
            },
            failures)) {
        return *problem;
    }
    if (auto problem =
            Judged(failures, kFailedSettled, kFailedHalf, "failed turn", kBytesPerFailedTurn)) {
        problem->message += " (each failed turn ended by a host failure at one of its calls)";
        problem->fix = "give back what a turn holds on every way out, the host's failure's too";
#if defined(_WIN32)
        // The frames a structured exception passes are abandoned: what they
        // held is lost unless a handler of the plug-in's gives it back, as
        // robust.failures warns.
        problem->status = Status::kWarn;
        problem->message += ": the plug-in does not clean up on a structured exception";
        problem->fix =
            "give back what a turn holds in an exception handler's unwind, as "
            "examples/organism/OrgTurnGuard.h does";
#endif
        return *problem;
    }
    return Pass(Grown(steady) + " from turn 10,000 to 100,000; " + Grown(failures) +
                " over 18,000 failed turns");
}

Verdict ResourcesThreads(const Options& options) {
    Meter meter;
    Usage before, after;
    std::string error;
    if (!meter.Measure(before, error)) return Fail("the threads cannot be counted: " + error);
    {
        Loaded loaded = Load(options.plugin);
        if (loaded.problem) return *loaded.problem;
        World world;
        Probe& probe = Probe::Make(world);
        if (auto problem = WorldTurns(loaded.run, probe, world, 200)) return *problem;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!meter.Measure(after, error)) return Fail("the threads cannot be counted: " + error);
    if (after.threads > before.threads) {
        return Fail(std::to_string(after.threads - before.threads) +
                    " thread(s) of the plug-in still run after it was unloaded");
    }
    return Pass();
}

Verdict ResourcesTime(const Options& options) {
    return OnSteadyWorld(options, [&](OrgRunFn run, Probe& probe, World& world) -> Verdict {
        std::vector<double> times;
        constexpr std::uint32_t kTurns = 10000;
        times.reserve(kTurns);
        for (std::uint32_t t = 0; t < kTurns; ++t) {
            world.turn = t;
            if (t % 256 == 0) BoardTurn(t + 1, 0);
            const auto start = std::chrono::steady_clock::now();
            const host::Outcome outcome = probe.Turn(run);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
        }
        std::sort(times.begin(), times.end());
        char info[96];
        const double median = times[times.size() / 2];
        std::snprintf(info, sizeof info, "per turn: median %.2f us, 99th percentile %.2f us",
                      median, times[times.size() * 99 / 100]);
        if (median > options.turnBudgetMs * 1000) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the median turn took %.3f ms, above the budget of %g ms "
                          "(--turn-budget)",
                          median / 1000, options.turnBudgetMs);
            return Verdict{Status::kWarn, text, info};
        }
        return Pass(info);
    });
}

const Check kChecks[] = {
    {"resources.threads", 5, "no thread of the plug-in left running after it is unloaded",
     "a thread whose code is unloaded crashes the host",
     "start no thread, or join it before unloading", ResourcesThreads, Confinement::kMeasures},
    {"resources.time", 5,
     "the time per turn, median and 99th percentile; a median above --turn-budget (1 ms) warns",
     "a host budgets its turns", "profile a turn of the steady world", ResourcesTime},
    {"resources.memory", 8, "no growth of memory or handles from turn 10,000 to turn 100,000",
     "a host plays millions of turns", "free what a turn allocates; close what it opens",
     ResourcesMemory, Confinement::kMeasures},
};

}  // namespace

std::span<const Check> ResourcesChecks() { return kChecks; }

}  // namespace torvasin::validate
