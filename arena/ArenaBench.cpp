// Time per organism turn at growing numbers of organisms, on grids sized to
// keep the density constant, and the arena's own share of it.
//
// Three runs per size:
//   arena   the real plug-in in the arena: the plug-in's work and the arena's;
//   no-op   a turn function that only takes and gives back its reference:
//           the arena's loop and upkeep;
//   replay  the real plug-in against a host that hands back the answers the
//           arena gave in one recorded tick, one array read per call: the
//           plug-in's own work.
// The arena's own work per turn is arena minus replay. Each run is repeated
// on fresh worlds until about --turns turns were timed (three times at
// least), and the median of each figure is reported.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Library.h"
#include "Simulation.h"
#include "Slots.h"
#include "Table.h"
#include "World.h"

namespace torvasin::arena {
namespace {

using Clock = std::chrono::steady_clock;

void ORG_CALL NoTurn(IOrganism* organism) {
    organism->AddRef();
    organism->Release();
}

// Keeps every answer of every call, turn after turn. Texts are kept once
// each, so that the replay can hand out pointers that stay valid.
class Recorder final : public CallMonitor {
public:
    void Before(Organism&, const host::Call&) override {}
    void After(Organism&, const host::Call& call, const host::Answer& answer) override {
        if (call.slot == kSlotAddRef) turns.push_back(answers.size());
        switch (host::Slot(call.slot).result) {
            case host::Result::kNone:
                break;
            case host::Result::kText:
                answers.push_back(answer.text ? reinterpret_cast<std::uintptr_t>(
                                                    texts.insert(*answer.text).first->c_str())
                                              : 0);
                break;
            default:
                answers.push_back(answer.word);
                break;
        }
    }
    std::vector<std::uint64_t> answers;
    std::vector<std::size_t> turns;  // where each turn's answers begin
    std::set<std::string> texts;
};

// Answers each call with the next recorded answer.
class ReplayOrganism final : public host::Table<ReplayOrganism> {
public:
    explicit ReplayOrganism(const std::vector<std::uint64_t>& answers) : answers_(answers) {}
    void Start(std::size_t at) { next_ = at; }
    std::size_t Position() const { return next_; }

    std::uint64_t AddRef() { return Next(); }
    std::uint64_t Release() { return Next(); }
    std::uint64_t GaugeA() { return Next(); }
    std::uint64_t GaugeB() { return Next(); }
    std::uint64_t GaugeC() { return Next(); }
    std::uint64_t GetX() { return Next(); }
    std::uint64_t GetY() { return Next(); }
    const char* GetName() { return Text(); }
    std::uint64_t GetMark() { return Next(); }
    std::uint64_t GetMemory(std::int32_t) { return Next(); }
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
    std::uint64_t GetCellLevel(std::int32_t, std::int32_t) { return Next(); }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return Text(); }
    void SetMemory(std::int32_t, std::int32_t) {}
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t) {}
    void Unexpected(int) { consistent_ = false; }
    bool Consistent() const { return consistent_; }

private:
    std::uint64_t Next() { return answers_[next_++]; }
    const char* Text() {
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(Next()));
    }

    const std::vector<std::uint64_t>& answers_;
    std::size_t next_ = 0;
    bool consistent_ = true;
};

struct Figures {
    std::int64_t organisms = 0;
    std::int32_t side = 0;
    double arena = 0;  // ns per turn
    double noop = 0;
    double replay = 0;
    bool replayConsistent = true;
};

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

// Nanoseconds per turn over the ticks, after one tick to settle.
double TimeTicks(Simulation& simulation, std::int64_t ticks) {
    simulation.RunTick();
    const std::int64_t turnsBefore = simulation.Turns();
    const Clock::time_point start = Clock::now();
    for (std::int64_t i = 0; i < ticks; ++i) simulation.RunTick();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(simulation.Turns() - turnsBefore);
}

Figures Measure(OrgRunFn run, std::int64_t organisms, int density, std::int64_t ticks) {
    Figures figures;
    figures.organisms = organisms;

    const std::unique_ptr<World> world = MakeWorld(organisms, density);
    figures.side = world->Width();
    Simulation simulation(*world, run, {});
    figures.arena = TimeTicks(simulation, ticks);

    const std::unique_ptr<World> idle = MakeWorld(organisms, density);
    Simulation noop(*idle, &NoTurn, {});
    figures.noop = TimeTicks(noop, ticks);

    // One more tick of the real run, recorded, then replayed against the
    // plug-in as often as the timed ticks.
    Recorder recorder;
    for (std::size_t i = 0; i < world->Count(); ++i) world->At(i).SetMonitor(&recorder);
    simulation.RunTick();
    for (std::size_t i = 0; i < world->Count(); ++i) world->At(i).SetMonitor(nullptr);
    recorder.turns.push_back(recorder.answers.size());

    ReplayOrganism replay(recorder.answers);
    const std::size_t turns = recorder.turns.size() - 1;
    const Clock::time_point start = Clock::now();
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
            replay.Start(recorder.turns[turn]);
            run(replay.Interface());
            if (replay.Position() != recorder.turns[turn + 1] || !replay.Consistent()) {
                figures.replayConsistent = false;
            }
        }
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    figures.replay = elapsed.count() / static_cast<double>(turns * static_cast<std::size_t>(ticks));
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of each figure over the repetitions.
Figures Repeated(OrgRunFn run, std::int64_t organisms, int density, std::int64_t ticks,
                 std::int64_t turns) {
    const std::int64_t repetitions = std::max<std::int64_t>(3, turns / (organisms * ticks));
    std::vector<double> arena;
    std::vector<double> noop;
    std::vector<double> replay;
    Figures figures;
    for (std::int64_t i = 0; i < repetitions; ++i) {
        const Figures one = Measure(run, organisms, density, ticks);
        arena.push_back(one.arena);
        noop.push_back(one.noop);
        replay.push_back(one.replay);
        figures.organisms = one.organisms;
        figures.side = one.side;
        figures.replayConsistent = figures.replayConsistent && one.replayConsistent;
    }
    figures.arena = Median(arena);
    figures.noop = Median(noop);
    figures.replay = Median(replay);
    return figures;
}

}  // namespace
}  // namespace torvasin::arena

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    namespace host = torvasin::host;
    std::string pluginPath = host::PluginBesideProgram();
    std::vector<std::int64_t> sizes = {1000, 10000, 100000};
    std::int64_t ticks = 20;
    std::int64_t turns = 4000000;
    int density = 16;

    CLI::App app("Times organism turns in the arena at growing numbers of organisms.",
                 "torvasin-arena-bench");
    app.add_option("--plugin", pluginPath, "Plug-in library")->capture_default_str();
    app.add_option("--sizes", sizes, "Numbers of organisms")
        ->delimiter(',')
        ->check(CLI::Range(std::int64_t{2}, std::int64_t{2000000}))
        ->capture_default_str();
    app.add_option("--ticks", ticks, "Timed ticks per run")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{100000}))
        ->capture_default_str();
    app.add_option("--turns", turns, "Turns to time per size, over repetitions")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000000}))
        ->capture_default_str();
    app.add_option("--density", density, "Cells per organism")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::unique_ptr<host::Library> plugin;
    try {
        plugin = host::LoadPlugin(pluginPath, "the arena");
    } catch (const host::PluginError& error) {
        std::cerr << "torvasin-arena-bench: " << error.what() << '\n';
        return 2;
    }

    std::printf("%10s %11s %14s %14s %14s %14s %12s\n", "organisms", "grid", "arena ns/turn",
                "no-op ns/turn", "replay ns/turn", "own ns/turn", "own share");
    std::vector<Figures> all;
    bool consistent = true;
    for (const std::int64_t size : sizes) {
        const Figures f = Repeated(plugin->Run(), size, density, ticks, turns);
        all.push_back(f);
        consistent = consistent && f.replayConsistent;
        const std::string grid = std::to_string(f.side) + "x" + std::to_string(f.side);
        const double own = f.arena - f.replay;
        std::printf("%10lld %11s %14.1f %14.1f %14.1f %14.1f %11.0f%%\n",
                    static_cast<long long>(f.organisms), grid.c_str(), f.arena, f.noop, f.replay,
                    own, 100.0 * own / f.arena);
    }
    double fastest = all.front().arena;
    double slowest = all.front().arena;
    for (const Figures& f : all) {
        fastest = std::min(fastest, f.arena);
        slowest = std::max(slowest, f.arena);
    }
    std::printf("slowest / fastest time per turn: %.2f\n", slowest / fastest);
    if (!consistent) {
        std::fprintf(stderr,
                     "torvasin-arena-bench: the replay did not follow the recorded calls\n");
        return 1;
    }
    return 0;
}
