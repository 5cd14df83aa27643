// The real plug-in in the arena: its turns on small hand-made worlds, the
// trace of one turn against the calls the recording host sees, and the
// failures caught inside a turn.
#include "adapter/Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

#include "FixturePaths.h"
#include "Library.h"
#include "RecordingHost.h"
#include "SimulationSteps.h"
#include "world/World.h"

namespace torvasin::arena {
namespace {

// The index of an organism just added.
std::size_t IndexOf(const OrganismState& organism) {
    return static_cast<std::size_t>(organism.index);
}

using host::Library;

constexpr int kAmber = 0;
constexpr int kCobalt = 1;

Gauges WithCharge(std::uint8_t charge) { return {100, 100, charge}; }

// Each test loads the library afresh: its random sequence starts over, so
// the first wander target is (0, 8) and the second (220, 51).
class PluginTurnTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library_.Run(), nullptr); }
    // The first tick of a simulation of the world.
    void FirstTick(World& world, SimulationSettings settings = {}) {
        Simulation simulation(world, library_.Run(), settings);
        simulation.RunTick();
        EXPECT_EQ(simulation.FailedTurns(), 0);
    }
    Library library_{host::BesideProgram(host::LibraryFile("Torvasin"))};
};

// Amber at (1, 1) with the given charge beside Cobalt at (2, 1), on a 3x3
// grid of level 0, after Amber's turn in the first tick, upkeep included.
struct BesideCobalt {
    BesideCobalt(OrgRunFn run, std::uint8_t charge)
        : amber(IndexOf(world.Add(kAmber, 1, 1, WithCharge(charge)))),
          cobalt(IndexOf(world.Add(kCobalt, 2, 1, WithCharge(0)))),
          simulation(world, run, {}) {
        SimulationSteps steps(simulation);
        steps.StartTick();
        steps.BeginTurn(0);
        steps.PlayTurn(0);
    }
    World world{3, 3, 2};
    std::size_t amber;
    std::size_t cobalt;
    Simulation simulation;
};

// What a turn left of an organism, field by field: a case names the fields
// it is about, and the others are not checked.
struct Expected {
    std::optional<std::int64_t> attacks{}, hits{}, gated{}, moves{}, x{}, y{}, health{}, energy{},
        charge{}, mark{}, glow{}, size{}, shield{};
};

void ExpectOrganism(const OrganismState& organism, const Expected& want) {
    const struct {
        const char* name;
        std::optional<std::int64_t> want;
        std::int64_t got;
    } fields[] = {{"attacks", want.attacks, organism.attacks},
                  {"hits", want.hits, organism.hits},
                  {"gated actions", want.gated, organism.gated},
                  {"moves", want.moves, organism.moves},
                  {"x", want.x, organism.x},
                  {"y", want.y, organism.y},
                  {"health", want.health, organism.health},
                  {"energy", want.energy, organism.energy},
                  {"charge", want.charge, organism.charge},
                  {"mark", want.mark, organism.mark},
                  {"glow (PutA)", want.glow, organism.glow},
                  {"size (PutB)", want.size, organism.size},
                  {"shield (PutC)", want.shield, organism.shield}};
    for (const auto& field : fields) {
        if (field.want.has_value()) {
            EXPECT_EQ(field.got, *field.want)
                << "organism " << organism.index + 1 << ": " << field.name;
        }
    }
}

TEST_F(PluginTurnTest, AttacksANeighbourOfAnotherKindWithoutGatedAction) {
    // Amber's charge 40 + 4 of upkeep stays below the gate of 50: one attack
    // for 4 + 44 / 16 = 6. Every level is 0, so it wanders to (0, 8): one
    // step to lower X, one to higher Y.
    BesideCobalt turn(library_.Run(), 40);
    ExpectOrganism(turn.world.At(turn.amber), {.attacks = 1,
                                               .hits = 1,
                                               .gated = 0,
                                               .moves = 2,
                                               .x = 0,
                                               .y = 2,
                                               .energy = 98,
                                               .mark = 212});
    EXPECT_EQ(turn.world.At(turn.cobalt).health, 94);
    EXPECT_EQ(turn.simulation.References(turn.amber), 1u);
}

TEST_F(PluginTurnTest, GatedActionsHealSpendChargeAndWeakenTheAttack) {
    // Charge 100 + 4 passes the gate before the attack (health 108, charge
    // 88), the attack does 4 + 88 / 16 = 9, the last gate passes again
    // (health 116, charge 72).
    BesideCobalt turn(library_.Run(), 100);
    ExpectOrganism(turn.world.At(turn.amber), {.gated = 2, .health = 116, .charge = 72});
    EXPECT_EQ(turn.world.At(turn.cobalt).health, 91);
    EXPECT_EQ(turn.world.At(turn.amber).colour.red, 104)
        << "PutTriple got the charge at the start of the turn";
}

TEST_F(PluginTurnTest, FriendsAreNotAttackedAndBlockTheWay) {
    // One column: the wander target (0, 8) lies below, where the friend
    // stands.
    World world(1, 3, 2);
    const std::size_t amber = IndexOf(world.Add(kAmber, 0, 0));
    world.Add(kAmber, 0, 1);
    FirstTick(world);
    ExpectOrganism(world.At(amber), {.attacks = 0, .moves = 0, .y = 0});
}

TEST_F(PluginTurnTest, TheGridEdgeBlocksTheWay) {
    // One row: the wander target (0, 8) lies beyond the bottom edge; the
    // second organism's target (220, 51) beyond the right and bottom edges.
    World world(3, 1, 2);
    const std::size_t first = IndexOf(world.Add(kAmber, 0, 0));
    const std::size_t second = IndexOf(world.Add(kAmber, 2, 0));
    FirstTick(world);
    ExpectOrganism(world.At(first), {.moves = 0});
    ExpectOrganism(world.At(second), {.moves = 0, .x = 2});
}

TEST_F(PluginTurnTest, HeadsForTheHighestLevelAndHandsItsReadingsOver) {
    // Own level 9, 7 at (+1, 0), 6 elsewhere: the level scan takes (+1, +1)
    // with 6, and the organism steps there, X first. What it handed over
    // last: PutA its own level, PutB energy / 3, PutC its energy.
    World world(3, 3, 2);
    for (std::int32_t x = 0; x < 3; ++x) {
        for (std::int32_t y = 0; y < 3; ++y) world.SetLevel(x, y, 6);
    }
    world.SetLevel(1, 1, 9);
    world.SetLevel(2, 1, 7);
    const std::size_t amber = IndexOf(world.Add(kAmber, 1, 1, {100, 90, 0}));
    FirstTick(world);
    // PutB's 30: energy 90 after the upkeep (90 + 9 / 32 = 90), then / 3.
    ExpectOrganism(world.At(amber),
                   {.moves = 2, .x = 2, .y = 2, .energy = 88, .glow = 9, .size = 30, .shield = 90});
}

TEST_F(PluginTurnTest, AnOrganismKilledInATickTakesNoFurtherTurn) {
    // Cobalt (health 5, charge 0 + 4) comes first in row order: it hits the
    // Amber for 4. The Amber (charge 200 + 4) passes the gate (charge 188)
    // and hits back for 4 + 188 / 16 = 15: the Cobalt dies and its cell is
    // free. The last gate passes too; then the Amber wanders toward
    // (220, 51): one step to higher X.
    World world(3, 1, 2);
    world.Add(kCobalt, 0, 0, {5, 100, 0});
    const std::size_t amber = IndexOf(world.Add(kAmber, 1, 0, WithCharge(200)));
    FirstTick(world);
    const OrganismState& cobalt = world.At(0);
    EXPECT_FALSE(cobalt.alive);
    EXPECT_EQ(cobalt.health, 0);
    EXPECT_EQ(world.OccupantAt(0, 0), -1);
    EXPECT_EQ(world.At(amber).health, 112) << "100 - 4 + 8 + 8";
    EXPECT_EQ(world.At(amber).x, 2);

    const OrganismState before = cobalt;
    Simulation next(world, library_.Run(), {});
    next.RunTick();
    EXPECT_EQ(next.Turns(), 1) << "only the Amber";
    EXPECT_EQ(next.References(0), 1u) << "no AddRef either";
    EXPECT_EQ(cobalt.charge, before.charge) << "no upkeep either";
    EXPECT_EQ(cobalt.attacks, before.attacks);
}

// --- The trace against the recording host

// One line of the trace, the call as written before its answer.
struct TracedCall {
    std::size_t number;
    std::string call;
};

std::vector<TracedCall> TracedCalls(const std::string& trace) {
    static const std::regex line(R"(^ *([0-9]+)  ([A-Za-z0-9]+\([^)]*\))( -> .*)?$)");
    std::vector<TracedCall> calls;
    std::istringstream in(trace);
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            calls.push_back({std::stoul(match[1].str()), match[2].str()});
        }
    }
    return calls;
}

// The recording host set up as the arena's organism is at the start of its
// turn, answering as the arena's rules say: a Move into a cell outside the
// grid, taken or without energy is dropped, a step costs one energy, and a
// GatedAction heals 8 and spends 16 charge. (Nothing in the world below
// dies, so an Attack changes nothing the organism can see.)
void Mirror(const World& world, const OrganismState& state, test::RecordingHost& host) {
    host.x = state.x;
    host.y = state.y;
    host.mark = state.mark;
    host.gaugeA = state.health;
    host.gaugeB = state.energy;
    host.gaugeC = state.charge;
    host.name = KindName(state.kind);
    for (std::int32_t x = 0; x < world.Width(); ++x) {
        for (std::int32_t y = 0; y < world.Height(); ++y) {
            host.levels[{x, y}] = world.Level(x, y);
            const std::int32_t index = world.OccupantAt(x, y);
            if (index >= 0)
                host.occupants[{x, y}] = KindName(world.At(static_cast<std::size_t>(index)).kind);
        }
    }
    host.onCall = [&world](test::RecordingHost& h, const test::Call& call, std::size_t) {
        if (call.slot == kSlotGatedAction) {
            h.gaugeA = static_cast<std::uint8_t>(std::min(255, h.gaugeA + 8));
            h.gaugeC = static_cast<std::uint8_t>(std::max(0, h.gaugeC - 16));
        }
        if (call.slot != kSlotMove) return;
        std::int32_t x = h.x;
        std::int32_t y = h.y;
        if (call.a == kOrgRaiseX) ++x;
        if (call.a == kOrgLowerX) --x;
        if (call.a == kOrgRaiseY) ++y;
        if (call.a == kOrgLowerY) --y;
        const bool free = world.Inside(x, y) && !h.occupants.count({x, y}) && h.gaugeB > 0;
        h.moves = free ? test::MoveMode::kAtOnce : test::MoveMode::kIgnore;
        if (free) {
            h.occupants[{x, y}] = h.occupants[{h.x, h.y}];
            h.occupants.erase({h.x, h.y});
            --h.gaugeB;
        }
    };
}

TEST_F(PluginTurnTest, TraceOfATurnIsWhatTheRecordingHostRecords) {
    // The traced Amber stands on the left edge, a friend below it, Cobalts
    // at (+1, -1) and (+1, 0); charge 60 + 4 lets the first gated action
    // through and no later one.
    //   levels       organisms
    //   3 8 2 0      . C . .
    //   5 9 7 1      A C . .
    //   0 4 6 2      A . . .
    World world(4, 3, 2);
    const std::uint8_t levels[3][4] = {{3, 8, 2, 0}, {5, 9, 7, 1}, {0, 4, 6, 2}};
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 4; ++x) world.SetLevel(x, y, levels[y][x]);
    }
    world.Add(kCobalt, 1, 0, {200, 100, 0});
    const std::size_t traced = IndexOf(world.Add(kAmber, 0, 1, WithCharge(60)));
    world.Add(kCobalt, 1, 1, {200, 100, 0});
    world.Add(kAmber, 0, 2);

    // The arena's turn, the first OrgRun since the library was loaded.
    std::ostringstream trace;
    SimulationSettings settings;
    settings.trace = {TraceRange{1, 1, 1}};
    settings.traceOut = &trace;
    Simulation simulation(world, library_.Run(), settings);
    SimulationSteps steps(simulation);
    steps.StartTick();
    steps.BeginTurn(1);
    test::RecordingHost host;
    Mirror(world, world.At(traced), host);
    steps.PlayTurn(1);

    // The same turn on the recording host, from a freshly loaded library.
    library_.Unload();
    library_.Load();
    host.ClearCalls();
    library_.Run()(host.Organism());

    const std::vector<TracedCall> traced_calls = TracedCalls(trace.str());
    const test::Trace& recorded = host.Calls();
    ASSERT_EQ(traced_calls.size(), recorded.size()) << trace.str();
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        EXPECT_EQ(traced_calls[i].number, i + 1);
        ASSERT_EQ(traced_calls[i].call, test::Describe(recorded[i])) << "call " << i + 1;
    }
    // The situation did what it was built for.
    EXPECT_GE(test::Count(recorded, kSlotAttack), 2u);
    EXPECT_EQ(test::Count(recorded, kSlotGatedAction), 1u);
    EXPECT_GE(test::Count(recorded, kSlotMove), 1u);
    EXPECT_EQ(world.At(traced).x, host.x);
    EXPECT_EQ(world.At(traced).y, host.y);
    EXPECT_NE(trace.str().find("trace: tick 1, organism 2 (Amber) at (0, 1), health 100, "
                               "energy 100, charge 64, mark 0\n"),
              std::string::npos)
        << trace.str();
    EXPECT_NE(trace.str().find("trace: end of turn after " + std::to_string(recorded.size()) +
                               " calls\n"),
              std::string::npos);
}

// Each turn's cost, kept on the watched table: the calls are those the
// trace counts, the tick is the turn's, and the run is the same run.
TEST_F(PluginTurnTest, TurnCostsCountEachTurnsCallsAndLeaveTheRunAsItIs) {
    constexpr std::int64_t kTicks = 6;
    WorldSettings settings;
    settings.width = 40;
    settings.height = 30;
    settings.perKind = 20;
    settings.recordPaths = false;
    // A run as the arena plays it, then the same run with its costs kept
    // from tick 3 on, each with the library loaded afresh.
    const auto play = [&](std::vector<TurnCost>* costs, std::ostringstream* trace,
                          std::size_t traced) {
        library_.Unload();
        library_.Load();
        std::unique_ptr<World> world = World::Generate(settings);
        SimulationSettings simulationSettings;
        if (trace != nullptr) {
            simulationSettings.trace = {TraceRange{kTicks, kTicks, traced}};
            simulationSettings.traceOut = trace;
        }
        Simulation simulation(*world, library_.Run(), simulationSettings);
        for (std::int64_t tick = 1; tick <= kTicks; ++tick) {
            if (tick == 3) simulation.SetTurnCosts(costs);
            simulation.RunTick();
        }
        return world;
    };
    const std::unique_ptr<World> plain = play(nullptr, nullptr, 0);
    std::vector<TurnCost> costs;
    const std::unique_ptr<World> costed = play(&costs, nullptr, 0);
    ASSERT_EQ(costs.size(), plain->Count());
    for (std::size_t i = 0; i < plain->Count(); ++i) {
        const OrganismState& a = plain->At(i);
        const OrganismState& b = costed->At(i);
        EXPECT_EQ(std::tie(a.alive, a.x, a.y, a.health, a.energy, a.charge, a.mark, a.memory),
                  std::tie(b.alive, b.x, b.y, b.health, b.energy, b.charge, b.mark, b.memory))
            << "organism " << i + 1;
    }
    // Every organism alive at the start of the last tick took its turn in
    // it; the calls of a few are the trace's count of the same turn.
    int checked = 0;
    for (std::size_t i = 0; i < plain->Count() && checked < 4; ++i) {
        if (!plain->At(i).alive) continue;
        EXPECT_EQ(costs[i].tick, kTicks) << "organism " << i + 1;
        std::ostringstream trace;
        play(nullptr, &trace, i);
        const std::regex end(R"(trace: end of turn after (\d+) calls)");
        std::smatch found;
        const std::string text = trace.str();
        ASSERT_TRUE(std::regex_search(text, found, end)) << text;
        EXPECT_EQ(costs[i].calls, std::stoul(found[1])) << "organism " << i + 1;
        EXPECT_GT(costs[i].nanoseconds, 0u);
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

// --- Failures inside a turn

TEST_F(PluginTurnTest, TheArenasOwnFailureIsCaughtReportedAndTheRunGoesOn) {
    // The plug-in's fifth call on an unmarked organism: AddRef, GetMark,
    // PutMark, SetMemory, GaugeC.
    World world(5, 1, 2);
    for (std::int32_t x = 0; x < 5; x += 2) world.Add(x % 4 == 0 ? kAmber : kCobalt, x, 0);
    std::ostringstream report;
    std::ostringstream trace;
    SimulationSettings settings;
    settings.fail = InjectedFailure{{1, 1}, 5};
    settings.trace = {TraceRange{1, 1, 1}};
    settings.traceOut = &trace;
    settings.reportOut = &report;
    Simulation simulation(world, library_.Run(), settings);
    simulation.RunTick();

    EXPECT_EQ(report.str(),
              "torvasin-arena: tick 1, organism 2 (Cobalt): turn failed: the arena raised a "
              "failure in GaugeC, call 5; the run goes on\n");
    EXPECT_EQ(simulation.FailedTurns(), 1);
    const OrganismState& failed = world.At(1);
    EXPECT_EQ(simulation.References(1), 1u) << "the plug-in released its reference on the way out";
    EXPECT_EQ(failed.mark, 212) << "calls before the failure stay made";
    EXPECT_EQ(failed.memory[0], 1);
    EXPECT_EQ(failed.attacks, 0);
    EXPECT_EQ(world.At(2).mark, 212) << "the next organism took its turn";

    const std::vector<TracedCall> calls = TracedCalls(trace.str());
    ASSERT_EQ(calls.size(), 6u) << trace.str();
    EXPECT_EQ(calls[4].call, "GaugeC()");
    EXPECT_EQ(calls[5].call, "Release()");
    EXPECT_NE(trace.str().find("GaugeC() -> the arena raises a failure\n"), std::string::npos);
    EXPECT_NE(trace.str().find("end of turn after 6 calls, failed"), std::string::npos);

    simulation.RunTick();
    EXPECT_EQ(simulation.FailedTurns(), 1) << "only the one call fails";
}

TEST_F(PluginTurnTest, AFailureOfAddRefLeavesTheReferenceAlone) {
    World world(2, 1, 2);
    world.Add(kAmber, 0, 0);
    std::ostringstream report;
    SimulationSettings settings;
    settings.fail = InjectedFailure{{1, 0}, 1};
    settings.reportOut = &report;
    Simulation simulation(world, library_.Run(), settings);
    simulation.RunTick();
    EXPECT_EQ(simulation.FailedTurns(), 1);
    EXPECT_EQ(simulation.References(0), 1u);
    EXPECT_EQ(world.At(0).mark, 0) << "nothing else was called";
    EXPECT_NE(report.str().find("in AddRef, call 1"), std::string::npos) << report.str();
}

TEST(PluginFailureTest, APlugInsOwnFailureIsCaughtReportedAndTheRunGoesOn) {
    // The fixture fails on even X and steps toward higher X otherwise.
    Library library(kFixtureFailing);
    World world(5, 1, 2);
    world.Add(kAmber, 0, 0);
    world.Add(kCobalt, 1, 0);
    world.Add(kAmber, 3, 0);
    std::ostringstream report;
    SimulationSettings settings;
    settings.reportOut = &report;
    Simulation simulation(world, library.Run(), settings);
    simulation.RunTick();

#if defined(_WIN32)
    const std::string failure = "structured exception 0xE0F1F100";
#else
    const std::string failure = "exception: the fixture fails on even X";
#endif
    EXPECT_EQ(report.str(), "torvasin-arena: tick 1, organism 1 (Amber): turn failed: " + failure +
                                "; the run goes on\n");
    EXPECT_EQ(simulation.FailedTurns(), 1);
    EXPECT_EQ(world.At(1).x, 2);
    EXPECT_EQ(world.At(2).x, 4);
}

}  // namespace
// --- References kept between turns, and what monitors and traces see, with
// a plug-in that keeps a reference in each turn and calls QueryInterface
// and a reserved slot (FixturePlugin.cpp: FIXTURE_KEEPS).

// Every call a monitor sees, and its answers.
class CountingMonitor final : public CallMonitor {
public:
    void Before(OrganismView&, const host::Call& call) override { slots.push_back(call.slot); }
    void After(OrganismView&, const host::Call&, const host::Answer&) override { ++after; }
    std::vector<int> slots;
    std::size_t after = 0;
};

TEST(KeptReferenceTest, EachTurnStartsFromTheReferencesKeptBeforeAndEveryCallIsSeen) {
    Library library(kFixtureKeeping);
    // The calls of one turn: AddRef, AddRef, Release, QueryInterface, the
    // first reserved slot, SetMemory three times.
    constexpr std::size_t kCalls = 8;
    constexpr std::int64_t kTicks = 3;
    for (const std::string how : {"plain", "traced", "monitored"}) {
        World world(3, 1, 2);
        world.Add(kAmber, 0, 0);
        world.Add(kCobalt, 2, 0);
        std::ostringstream trace;
        SimulationSettings settings;
        if (how == "traced") {
            settings.trace = {TraceRange{1, kTicks, 0}, TraceRange{1, kTicks, 1}};
            settings.traceOut = &trace;
        }
        Simulation simulation(world, library.Run(), settings);
        CountingMonitor monitor;
        if (how == "monitored") simulation.SetMonitor(&monitor);
        for (std::int64_t tick = 1; tick <= kTicks; ++tick) {
            simulation.RunTick();
            for (std::size_t i = 0; i < 2; ++i) {
                // The arena's reference, and one kept in each turn so far.
                const auto held = static_cast<std::int32_t>(tick);
                const OrganismState& state = world.At(i);
                EXPECT_EQ(state.memory[0], held + 1) << how << ", tick " << tick << ": AddRef";
                EXPECT_EQ(state.memory[1], held + 2) << how << ", tick " << tick << ": AddRef";
                EXPECT_EQ(state.memory[2], held + 1) << how << ", tick " << tick << ": Release";
                EXPECT_EQ(simulation.References(i), static_cast<std::uint32_t>(held + 1)) << how;
            }
        }
        EXPECT_EQ(simulation.FailedTurns(), 0) << how;
        const std::size_t calls = kCalls * 2 * static_cast<std::size_t>(kTicks);
        if (how == "monitored") {
            ASSERT_EQ(monitor.slots.size(), calls) << "the monitor sees every call";
            EXPECT_EQ(monitor.after, calls) << "and each one's answer";
            EXPECT_EQ(std::count(monitor.slots.begin(), monitor.slots.end(), kSlotQueryInterface),
                      2 * kTicks);
        }
        if (how == "traced") {
            // Each call on a line of its own: none is left unended by the
            // one after it.
            EXPECT_EQ(TracedCalls(trace.str()).size(), calls) << trace.str();
            std::istringstream lines(trace.str());
            for (std::string line; std::getline(lines, line);) {
                const bool call = !TracedCalls(line + "\n").empty();
                EXPECT_TRUE(call || line.rfind("trace: ", 0) == 0) << line;
            }
            EXPECT_EQ(trace.str().back(), '\n');
        }
    }
}

}  // namespace torvasin::arena
