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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Library.h"
#include "Simulation.h"
#include "Slots.h"
#include "StandardStreams.h"
#include "Table.h"
#include "World.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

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
    void Before(OrganismView&, const host::Call&) override {}
    void After(OrganismView&, const host::Call& call, const host::Answer& answer) override {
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
    simulation.SetMonitor(&recorder);
    simulation.RunTick();
    simulation.SetMonitor(nullptr);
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

// The recorder keeps one answer (8 bytes) per call; a turn of the real
// plug-in makes a few hundred calls at most.
constexpr std::uint64_t kRecordedBytesPerTurn = 8 * 600 + 8;

// What one size needs at its peak: the timed world and the idle one, each
// with its organisms' tables, and the recorded tick.
std::uint64_t Footprint(std::int64_t organisms, int density) {
    const auto count = static_cast<std::uint64_t>(organisms);
    const auto side =
        static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(organisms) * density)));
    return 2 * (World::GenerateFootprint(side * side, count) + count * sizeof(std::uint32_t)) +
           count * kRecordedBytesPerTurn;
}

// Half of the machine's memory, and no more than a 32-bit process can hold.
std::uint64_t MemoryLimit() {
#if defined(_WIN32)
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    const std::uint64_t physical = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uint64_t physical =
        pages > 0 && pageSize > 0
            ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
            : 0;
#endif
    std::uint64_t limit = physical / 2;
    if constexpr (sizeof(void*) == 4)
        limit = std::min<std::uint64_t>(limit, std::uint64_t{1} << 30);
    return limit;
}

std::string Gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

void Print(std::ostream& out, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out << line;
}

int Bench(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    constexpr const char* kProgram = "torvasin-arena-bench";
    std::string pluginPath = host::BesideProgram(host::LibraryFile("Torvasin"));
    std::int64_t ticks = 20;
    std::int64_t turns = 4000000;
    int density = 16;

    CLI::App app("Times organism turns in the arena at growing numbers of organisms.", kProgram);
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--plugin", pluginPath, "Plug-in library")
        ->check(NotEmpty())
        ->capture_default_str();
    std::string sizeList = "1000,10000,100000";
    app.add_option("--sizes", sizeList, "Numbers of organisms, separated by commas")
        ->check(WholeNumberListFrom(2, 2000000))
        ->capture_default_str();
    app.add_option("--ticks", ticks, "Timed ticks per run")
        ->transform(WholeNumberFrom(1, 100000))
        ->capture_default_str();
    app.add_option("--turns", turns, "Turns to time per size, over repetitions")
        ->transform(WholeNumberFrom(1, 1000000000))
        ->capture_default_str();
    app.add_option("--density", density, "Cells per organism")
        ->transform(WholeNumberFrom(1, 1000))
        ->capture_default_str();
    if (const std::optional<int> status = Parse(app, argc, argv, out, err)) return *status;
    std::vector<std::int64_t> sizes;
    for (const std::uint64_t size : WholeNumberList(sizeList)) {
        sizes.push_back(static_cast<std::int64_t>(size));
    }

    const std::uint64_t limit = MemoryLimit();
    for (const std::int64_t size : sizes) {
        const std::uint64_t need = Footprint(size, density);
        if (need > limit) {
            err << kProgram << ": --sizes: " << size << " organisms at " << density
                << " cells each need about " << Gigabytes(need) << ", more than the "
                << Gigabytes(limit) << " this program may use (half of this machine's memory"
                << (sizeof(void*) == 4 ? ", 1 GiB at most in a 32-bit process" : "") << ")\n";
            return kExitBadInput;
        }
    }

    std::unique_ptr<host::Library> plugin;
    try {
        plugin = host::LoadPlugin(pluginPath, "the arena");
    } catch (const host::LoadError& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    }

    Print(out, "%10s %11s %14s %14s %14s %14s %12s\n", "organisms", "grid", "arena ns/turn",
          "no-op ns/turn", "replay ns/turn", "own ns/turn", "own share");
    std::vector<Figures> all;
    bool consistent = true;
    for (const std::int64_t size : sizes) {
        const Figures f = Repeated(plugin->Run(), size, density, ticks, turns);
        all.push_back(f);
        consistent = consistent && f.replayConsistent;
        const std::string grid = std::to_string(f.side) + "x" + std::to_string(f.side);
        const double own = f.arena - f.replay;
        Print(out, "%10lld %11s %14.1f %14.1f %14.1f %14.1f %11.0f%%\n",
              static_cast<long long>(f.organisms), grid.c_str(), f.arena, f.noop, f.replay, own,
              100.0 * own / f.arena);
        out.flush();
    }
    double fastest = all.front().arena;
    double slowest = all.front().arena;
    for (const Figures& f : all) {
        fastest = std::min(fastest, f.arena);
        slowest = std::max(slowest, f.arena);
    }
    Print(out, "slowest / fastest time per turn: %.2f\n", slowest / fastest);
    if (!consistent) {
        err << kProgram << ": the replay did not follow the recorded calls\n";
        return kExitFailed;
    }
    return kExitSuccess;
}

}  // namespace
}  // namespace torvasin::arena

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    StandardStreams streams;
    int status = kExitFailed;
    try {
        status = Bench(argc, argv, streams.Out(), streams.Err());
    } catch (const std::bad_alloc&) {
        streams.Err() << "torvasin-arena-bench: out of memory\n";
    }
    return streams.Finish("torvasin-arena-bench", status);
}
