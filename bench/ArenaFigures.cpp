/*
 * Produces the per-turn figures for one grid size, as times or as divisors for callgrind's totals.
 * Measure times the real plug-in in one world and a no-op turn in a second, records one more tick
 * of the first, replays its answers to the plug-in, and last times the floor's calls. The replay
 * and the calls per turn both need that recording, so it comes before them. Repeated reduces many
 * runs of Measure to medians and spreads, while CountsPerTurn matches dumps to turns by the names
 * Measure used for both.
 */
#include "ArenaFigures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "ArenaHosts.h"
#include "adapter/Simulation.h"
#include "world/World.h"

namespace torvasin::arena {
namespace {

using Clock = std::chrono::steady_clock;

// The side is rounded up: 1000 organisms at 16 cells each need 16000 cells, so it is 127 and the
// grid has 16129. Each kind gets half the organisms, rounded down, so an odd number loses one. The
// fixed seed gives the arena and idle runs of a size the same settings.
std::unique_ptr<World> MakeWorld(std::int64_t organisms, int density) {
    WorldSettings settings;
    settings.kinds = 2;
    settings.perKind = static_cast<std::int32_t>(organisms / 2);
    const auto side =
        static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(organisms) * density)));
    settings.width = side;
    settings.height = side;
    settings.seed = 1;
    settings.recordPaths = false;
    return World::Generate(settings);
}

// Under callgrind, counts what part does and dumps it under name; otherwise
// just does it.
template <typename Part>
void Counted(bool counting, const std::string& name, Part part) {
    // The name must equal the part's key in the counted turns, or CountsPerTurn drops the dump.
    if (counting) bench::StartCounting();
    part();
    if (counting) bench::DumpCount(name);
}

// Nanoseconds per turn over the ticks, after one tick to settle; turns
// gets the number of turns timed.
double TimeTicks(Simulation& simulation, std::int64_t ticks, bool counting, const std::string& name,
                 std::int64_t& turns) {
    // Runs before the turn count and the clock are read, so it enters neither the time nor the
    // divisor.
    simulation.RunTick();
    const std::int64_t turnsBefore = simulation.Turns();
    const Clock::time_point start = Clock::now();
    Counted(counting, name, [&] {
        for (std::int64_t i = 0; i < ticks; ++i) simulation.RunTick();
    });
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    turns = simulation.Turns() - turnsBefore;
    return elapsed.count() / static_cast<double>(turns);
}

// The floor's calls: enough blocks for about a tenth of a second.
constexpr std::uint32_t kFloorBlocks = 1000000;
// Fewer blocks suffice here because counts are divided by the calls made: 10000 blocks of 16 are
// 160000 calls.
constexpr std::uint32_t kCountedFloorBlocks = 10000;

// The turns counted in each dump, by its name.
using CountedTurns = std::map<std::string, std::int64_t>;

// Takes a copy to sort, and needs at least one value. For 10, 11, 12 and 14 the median is 11.5 and
// half the range is 2, so halfRange is 2 / 11.5, about 0.17.
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 == 1
                              ? values[values.size() / 2]
                              : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    return {median, median > 0 ? (values.back() - values.front()) / 2 / median : 0};
}

// The recorder keeps one answer (8 bytes) per call; a turn of the real
// plug-in makes a few hundred calls at most.
constexpr std::uint64_t kRecordedBytesPerTurn = 8 * 600 + 8;

}  // namespace

Figures Measure(OrgRunFn run, ArenaFloorCallsFn floor, std::int64_t organisms, int density,
                std::int64_t ticks, bool counting, CountedTurns& counted) {
    Figures figures;
    const std::string size = std::to_string(organisms);

    const std::unique_ptr<World> world = MakeWorld(organisms, density);
    figures.side = world->Width();
    Simulation simulation(*world, run, {});
    figures.arena =
        TimeTicks(simulation, ticks, counting, "arena " + size, counted["arena " + size]);

    {
        // Lives only in this block, so the idle world is gone before the recording starts; the
        // timed world stays, as its simulation runs the recorded tick.
        const std::unique_ptr<World> idle = MakeWorld(organisms, density);
        Simulation noop(*idle, &NoTurn, {});
        figures.noop = TimeTicks(noop, ticks, counting, "no-op " + size, counted["no-op " + size]);
    }

    // One more tick of the real run, recorded, then played as often as the
    // timed ticks: the plug-in against its answers, and the floor's calls.
    Recorder recorder;
    simulation.SetMonitor(&recorder);
    simulation.RunTick();
    // Detached before the replay, and before the recorder goes out of scope ahead of the
    // simulation.
    simulation.SetMonitor(nullptr);
    recorder.Finish();
    // Finish added a closing entry, so there is one more entry than turns, and turn t's answers
    // lie from turns[t] up to turns[t + 1].
    const std::size_t turns = recorder.turns.size() - 1;
    const auto timed = static_cast<double>(turns * static_cast<std::size_t>(ticks));
    figures.callsPerTurn = static_cast<double>(recorder.calls) / static_cast<double>(turns);

    AnsweringOrganism answering(recorder.answers);
    Clock::time_point start = Clock::now();
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
            answering.Start(recorder.turns[turn]);
            run(answering.Interface());
            // The plug-in must have taken exactly the answers of this turn; ending elsewhere means
            // it made other calls than in the recorded tick.
            if (answering.Position() != recorder.turns[turn + 1] || !answering.Consistent()) {
                figures.consistent = false;
            }
        }
    }
    std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    figures.answered = elapsed.count() / timed;

    FieldHost host;
    const std::uint32_t blocks = counting ? kCountedFloorBlocks : kFloorBlocks;
    // For this name the divisor is calls, not turns, so CountsPerTurn yields the cost of one call,
    // to be multiplied by callsPerTurn.
    counted["call " + size] = std::int64_t{blocks} * kArenaFloorBlock;
    start = Clock::now();
    Counted(counting, "call " + size, [&] { floor(host.Interface(), blocks); });
    elapsed = Clock::now() - start;
    figures.call = elapsed.count() / static_cast<double>(std::uint64_t{blocks} * kArenaFloorBlock);
    return figures;
}

SizeFigures Repeated(OrgRunFn run, ArenaFloorCallsFn floor, std::int64_t organisms, int density,
                     std::int64_t ticks, std::int64_t turns, std::int64_t least) {
    // With 4000000 turns and 20 ticks, 1000 organisms get 200 repetitions; 1000000 organisms get 0
    // from the division, so least decides.
    const std::int64_t repetitions = std::max<std::int64_t>(least, turns / (organisms * ticks));
    std::vector<double> arena, noop, answered, call, floors, ratios;
    SizeFigures figures;
    figures.organisms = organisms;
    CountedTurns counted;
    for (std::int64_t i = 0; i < repetitions; ++i) {
        const Figures one = Measure(run, floor, organisms, density, ticks, false, counted);
        arena.push_back(one.arena);
        noop.push_back(one.noop);
        answered.push_back(one.answered);
        call.push_back(one.call);
        figures.callsPerTurn = one.callsPerTurn;
        floors.push_back(one.Floor());
        // The ratio is taken within each repetition, so its median need not equal the median arena
        // time over the median floor.
        ratios.push_back(one.arena / one.Floor());
        figures.side = one.side;
        figures.consistent = figures.consistent && one.consistent;
    }
    figures.repetitions = static_cast<std::size_t>(repetitions);
    figures.arena = SpreadOf(arena);
    figures.noop = SpreadOf(noop);
    figures.answered = SpreadOf(answered);
    figures.call = SpreadOf(call);
    figures.floor = SpreadOf(floors);
    figures.ratio = SpreadOf(ratios);
    return figures;
}

std::map<std::string, Counts> CountsPerTurn(const std::map<std::string, bench::EventTotals>& dumps,
                                            const CountedTurns& counted) {
    std::map<std::string, Counts> counts;
    for (const auto& [name, events] : dumps) {
        const auto found = counted.find(name);
        // A dump without a recorded number of turns has no divisor and is left out.
        if (found == counted.end()) continue;
        const auto per = static_cast<double>(found->second);
        const auto total = [&events](const char* event) {
            const auto at = events.find(event);
            return at == events.end() ? 0.0 : at->second;
        };
        // First-level misses add data reads and writes; last-level misses add instruction fetches
        // too. An event missing from the dump counts as 0.
        counts[name] = {total("Ir") / per, (total("D1mr") + total("D1mw")) / per,
                        (total("DLmr") + total("DLmw") + total("ILmr")) / per};
    }
    return counts;
}

// What one size needs at its peak, at most: the timed world and the idle
// one, each with its organisms' references, and the recorded turns.
std::uint64_t Footprint(std::int64_t organisms, int density) {
    const auto count = static_cast<std::uint64_t>(organisms);
    // Must follow the same formula as MakeWorld, or the estimate describes another grid.
    const auto side =
        static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(organisms) * density)));
    // The recording stops growing at kRecordedTurns: 1000 organisms add 1000 times 4808 bytes,
    // 1000000 organisms only 100000 times that.
    return 2 * (World::GenerateFootprint(side * side, count) + count * sizeof(std::uint32_t)) +
           std::min<std::uint64_t>(count, kRecordedTurns) * kRecordedBytesPerTurn;
}

}  // namespace torvasin::arena
