// Time per organism turn at growing numbers of organisms, on grids sized to
// keep the density constant, beside the floor of the same host calls.
//
// Per size, on fresh worlds in each repetition:
//   arena   the real plug-in in the arena: the plug-in's work and the arena's;
//   no-op   a turn function that only takes and gives back its reference:
//           the arena's loop, upkeep and those two calls;
//   replay  the real plug-in against a host that hands back the answers the
//           arena gave in one recorded tick, one array read per call: the
//           plug-in's own work;
//   floor   no-op plus, for each host call a turn of the recorded tick made
//           beyond AddRef and Release, what a call costs when nothing else is
//           done (straight-line calls from bench/ArenaFloor.cpp, loaded as
//           the plug-in is, on a host that answers from fields).
// Each figure is the median over the repetitions, with half their range.
// Under callgrind (--counts), one repetition per size instead, counting the
// instructions and cache misses per turn of the arena and of the floor.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ArenaFloor.h"
#include "Library.h"
#include "Slots.h"
#include "Table.h"
#include "adapter/Simulation.h"
#include "program/CommandLine.h"
#include "program/Memory.h"
#include "program/StandardStreams.h"
#include "world/World.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TORVASIN_ARENA_BENCH_COUNTS 1
#endif

namespace torvasin::arena {
namespace {

using Clock = std::chrono::steady_clock;

void ORG_CALL NoTurn(IOrganism* organism) {
    organism->AddRef();
    organism->Release();
}

// The turns of the recorded tick that are kept, the first ones: enough for
// the plug-in's replay, whose data the turns read one after the other
// whatever the size.
constexpr std::size_t kRecordedTurns = 100000;

// Keeps every answer of every call, turn after turn, and counts the calls
// beside AddRef and Release. Texts are kept once each, so that the replay
// can hand out pointers that stay valid.
class Recorder final : public CallMonitor {
public:
    void Before(OrganismView&, const host::Call&) override {}
    void After(OrganismView&, const host::Call& call, const host::Answer& answer) override {
        if (call.slot == kSlotAddRef && turns.size() == kRecordedTurns) full_ = true;
        if (full_) return;
        if (call.slot == kSlotAddRef) turns.push_back(answers.size());
        if (call.slot != kSlotAddRef && call.slot != kSlotRelease) ++calls;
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
    // Closes the last turn.
    void Finish() { turns.push_back(answers.size()); }
    std::vector<std::uint64_t> answers;
    std::vector<std::size_t> turns;  // where each turn's answers begin
    std::int64_t calls = 0;
    std::set<std::string> texts;

private:
    bool full_ = false;  // kRecordedTurns were recorded; the rest is not
};

// A host that answers from fields and stores into them: the floor's calls
// cost what a call costs and nothing more.
class FieldHost final : public host::Table<FieldHost> {
public:
    std::uint32_t AddRef() { return ++word_; }
    std::uint32_t Release() { return --word_; }
    std::uint8_t GaugeA() { return byte_; }
    std::uint8_t GaugeB() { return byte_; }
    std::uint8_t GaugeC() { return byte_; }
    std::int32_t GetX() { return int_; }
    std::int32_t GetY() { return int_; }
    const char* GetName() { return name_; }
    std::int32_t GetMark() { return int_; }
    std::int32_t GetMemory(std::int32_t) { return int_; }
    void PutA(std::uint8_t value) { byte_ = value; }
    void PutB(std::int32_t value) { int_ = value; }
    void PutC(std::uint8_t value) { byte_ = value; }
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
    std::uint8_t GetCellLevel(std::int32_t, std::int32_t) { return byte_; }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return name_; }
    void SetMemory(std::int32_t, std::int32_t value) { int_ = value; }
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t value) { int_ = value; }
    void Unexpected(int) {}

private:
    std::uint32_t word_ = 1;
    std::uint8_t byte_ = 0;
    std::int32_t int_ = 0;
    const char* name_ = "Amber";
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

// The figures of one repetition of one size, per turn.
struct Figures {
    std::int32_t side = 0;
    double arena = 0;  // ns per turn
    double noop = 0;
    double replay = 0;
    double callsPerTurn = 0;  // beside AddRef and Release
    double call = 0;          // ns per call at the floor
    double Floor() const { return noop + callsPerTurn * call; }
    bool consistent = true;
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

// Under callgrind with --collect-atstart=no, counts what part does and dumps
// it under name; otherwise just does it.
template <typename Part>
void Counted(bool counting, const std::string& name, Part part) {
#if defined(TORVASIN_ARENA_BENCH_COUNTS)
    if (counting) CALLGRIND_TOGGLE_COLLECT;
    part();
    if (counting) {
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
#else
    (void)counting;
    (void)name;
    part();
#endif
}

// Nanoseconds per turn over the ticks, after one tick to settle; turns
// gets the number of turns timed.
double TimeTicks(Simulation& simulation, std::int64_t ticks, bool counting, const std::string& name,
                 std::int64_t& turns) {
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
constexpr std::uint32_t kCountedFloorBlocks = 10000;

// The turns counted in each dump, by its name.
using CountedTurns = std::map<std::string, std::int64_t>;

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
        const std::unique_ptr<World> idle = MakeWorld(organisms, density);
        Simulation noop(*idle, &NoTurn, {});
        figures.noop = TimeTicks(noop, ticks, counting, "no-op " + size, counted["no-op " + size]);
    }

    // One more tick of the real run, recorded, then replayed as often as
    // the timed ticks: against the plug-in, and as the floor's calls.
    Recorder recorder;
    simulation.SetMonitor(&recorder);
    simulation.RunTick();
    simulation.SetMonitor(nullptr);
    recorder.Finish();
    const std::size_t turns = recorder.turns.size() - 1;
    const auto timed = static_cast<double>(turns * static_cast<std::size_t>(ticks));
    figures.callsPerTurn = static_cast<double>(recorder.calls) / static_cast<double>(turns);

    ReplayOrganism replay(recorder.answers);
    Clock::time_point start = Clock::now();
    for (std::int64_t tick = 0; tick < ticks; ++tick) {
        for (std::size_t turn = 0; turn < turns; ++turn) {
            replay.Start(recorder.turns[turn]);
            run(replay.Interface());
            if (replay.Position() != recorder.turns[turn + 1] || !replay.Consistent()) {
                figures.consistent = false;
            }
        }
    }
    std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    figures.replay = elapsed.count() / timed;

    FieldHost host;
    const std::uint32_t blocks = counting ? kCountedFloorBlocks : kFloorBlocks;
    counted["call " + size] = std::int64_t{blocks} * kArenaFloorBlock;
    start = Clock::now();
    Counted(counting, "call " + size, [&] { floor(host.Interface(), blocks); });
    elapsed = Clock::now() - start;
    figures.call = elapsed.count() / static_cast<double>(std::uint64_t{blocks} * kArenaFloorBlock);
    return figures;
}

// The median of the values and half their range, as a share of it.
struct Spread {
    double median = 0;
    double halfRange = 0;
};
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double median = values.size() % 2 == 1
                              ? values[values.size() / 2]
                              : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    return {median, median > 0 ? (values.back() - values.front()) / 2 / median : 0};
}

struct SizeFigures {
    std::int64_t organisms = 0;
    std::int32_t side = 0;
    std::size_t repetitions = 0;
    Spread arena, noop, replay, call, floor, ratio;
    double callsPerTurn = 0;
    bool consistent = true;
};

// Every figure over the repetitions, each repetition on fresh worlds.
SizeFigures Repeated(OrgRunFn run, ArenaFloorCallsFn floor, std::int64_t organisms, int density,
                     std::int64_t ticks, std::int64_t turns, std::int64_t least) {
    const std::int64_t repetitions = std::max<std::int64_t>(least, turns / (organisms * ticks));
    std::vector<double> arena, noop, replay, call, floors, ratios;
    SizeFigures figures;
    figures.organisms = organisms;
    CountedTurns counted;
    for (std::int64_t i = 0; i < repetitions; ++i) {
        const Figures one = Measure(run, floor, organisms, density, ticks, false, counted);
        arena.push_back(one.arena);
        noop.push_back(one.noop);
        replay.push_back(one.replay);
        call.push_back(one.call);
        figures.callsPerTurn = one.callsPerTurn;
        floors.push_back(one.Floor());
        ratios.push_back(one.arena / one.Floor());
        figures.side = one.side;
        figures.consistent = figures.consistent && one.consistent;
    }
    figures.repetitions = static_cast<std::size_t>(repetitions);
    figures.arena = SpreadOf(arena);
    figures.noop = SpreadOf(noop);
    figures.replay = SpreadOf(replay);
    figures.call = SpreadOf(call);
    figures.floor = SpreadOf(floors);
    figures.ratio = SpreadOf(ratios);
    return figures;
}

// What callgrind counted, per dump name: instructions, first-level data
// misses and last-level misses (data and instructions), per counted turn.
struct Counts {
    double instructions = 0;
    double firstLevelMisses = 0;
    double lastLevelMisses = 0;
};

// Reads the dumps outFile.1, outFile.2, ... that callgrind wrote with
// --cache-sim=yes; empty, with error saying why, when there are none.
std::map<std::string, Counts> ReadCounts(const std::string& outFile, const CountedTurns& turns,
                                         std::string& error) {
    static constexpr char kTrigger[] = "desc: Trigger: Client Request: ";
    std::map<std::string, Counts> counts;
    for (int part = 1;; ++part) {
        const std::string path = outFile + "." + std::to_string(part);
        std::ifstream file(path);
        if (!file) {
            if (part == 1) error = path + ": cannot be read (run under callgrind?)";
            break;
        }
        std::string line;
        std::string name;
        std::vector<std::string> events;
        std::vector<double> totals;
        while (std::getline(file, line)) {
            if (line.rfind(kTrigger, 0) == 0) name = line.substr(sizeof kTrigger - 1);
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "events:") {
                while (words >> word) events.push_back(word);
            } else if (word == "totals:") {
                double value = 0;
                while (words >> value) totals.push_back(value);
            }
        }
        const auto found = turns.find(name);
        // callgrind leaves out the zeros at the end of the line.
        if (found == turns.end() || totals.size() > events.size()) continue;
        totals.resize(events.size(), 0);
        const auto per = static_cast<double>(found->second);
        Counts& count = counts[name];
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string& event = events[i];
            if (event == "Ir") count.instructions = totals[i] / per;
            if (event == "D1mr" || event == "D1mw") count.firstLevelMisses += totals[i] / per;
            if (event == "DLmr" || event == "DLmw" || event == "ILmr") {
                count.lastLevelMisses += totals[i] / per;
            }
        }
    }
    if (counts.empty() && error.empty()) error = outFile + ": no counts of the benchmark's parts";
    return counts;
}

// The recorder keeps one answer (8 bytes) per call; a turn of the real
// plug-in makes a few hundred calls at most.
constexpr std::uint64_t kRecordedBytesPerTurn = 8 * 600 + 8;

// What one size needs at its peak, at most: the timed world and the idle
// one, each with its organisms' references, and the recorded turns.
std::uint64_t Footprint(std::int64_t organisms, int density) {
    const auto count = static_cast<std::uint64_t>(organisms);
    const auto side =
        static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(organisms) * density)));
    return 2 * (World::GenerateFootprint(side * side, count) + count * sizeof(std::uint32_t)) +
           std::min<std::uint64_t>(count, kRecordedTurns) * kRecordedBytesPerTurn;
}

void Print(std::ostream& out, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out << line;
}

int Bench(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    constexpr const char* kProgram = "torvasin-arena-bench";
    std::string pluginPath = host::BesideProgram(host::LibraryFile("Torvasin"));
    std::string floorPath = host::BesideProgram(host::LibraryFile("TorvasinArenaFloor"));
    std::int64_t ticks = 20;
    std::int64_t turns = 4000000;
    std::int64_t repetitions = 5;
    int density = 16;
    std::string countsFile;

    CLI::App app("Times organism turns in the arena at growing numbers of organisms.", kProgram);
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--plugin", pluginPath, "Plug-in library")
        ->check(NotEmpty())
        ->capture_default_str();
    app.add_option("--floor", floorPath, "The floor's library")
        ->check(NotEmpty())
        ->capture_default_str();
    std::string sizeList = "1000,10000,100000,1000000";
    app.add_option("--sizes", sizeList, "Numbers of organisms, separated by commas")
        ->check(WholeNumberListFrom(2, 2000000))
        ->capture_default_str();
    app.add_option("--ticks", ticks, "Timed ticks per run")
        ->transform(WholeNumberFrom(1, 100000))
        ->capture_default_str();
    app.add_option("--turns", turns, "Turns to time per size, over repetitions")
        ->transform(WholeNumberFrom(1, 1000000000))
        ->capture_default_str();
    app.add_option("--repetitions", repetitions, "Repetitions per size at least")
        ->transform(WholeNumberFrom(1, 1000))
        ->capture_default_str();
    app.add_option("--density", density, "Cells per organism")
        ->transform(WholeNumberFrom(1, 1000))
        ->capture_default_str();
    app.add_option("--counts", countsFile,
                   "Under valgrind --tool=callgrind --cache-sim=yes --collect-atstart=no "
                   "--callgrind-out-file=FILE: count instructions and misses per turn instead "
                   "of timing")
        ->check(NotEmpty());
    if (const std::optional<int> status = Parse(app, argc, argv, out, err)) return *status;
    std::vector<std::int64_t> sizes;
    for (const std::uint64_t size : WholeNumberList(sizeList)) {
        sizes.push_back(static_cast<std::int64_t>(size));
    }

    const MemoryLimit limit = AvailableMemory();
    for (const std::int64_t size : sizes) {
        const std::uint64_t need = Footprint(size, density);
        if (need > limit.bytes) {
            err << kProgram << ": --sizes: " << size << " organisms at " << density
                << " cells each need about " << Gigabytes(need) << ", more than the "
                << Gigabytes(limit.bytes) << " this program may use (" << limit.reason << ")\n";
            return kExitBadInput;
        }
    }

    std::unique_ptr<host::Library> plugin;
    std::unique_ptr<host::Library> floorLibrary;
    ArenaFloorCallsFn floor = nullptr;
    try {
        plugin = host::LoadPlugin(pluginPath, "the arena");
        floorLibrary = std::make_unique<host::Library>(floorPath, "the floor");
        floor = reinterpret_cast<ArenaFloorCallsFn>(floorLibrary->Symbol("ArenaFloorCalls"));
    } catch (const host::LoadError& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    }

    bool consistent = true;
    if (!countsFile.empty()) {
#if defined(TORVASIN_ARENA_BENCH_COUNTS)
        if (RUNNING_ON_VALGRIND == 0) {
            err << kProgram << ": --counts: not running under callgrind\n";
            return kExitBadInput;
        }
#endif
        CountedTurns counted;
        std::map<std::int64_t, double> callsPerTurn;
        for (const std::int64_t size : sizes) {
            const Figures f = Measure(plugin->Run(), floor, size, density, ticks, true, counted);
            consistent = consistent && f.consistent;
            callsPerTurn[size] = f.callsPerTurn;
        }
        std::string error;
        const std::map<std::string, Counts> counts = ReadCounts(countsFile, counted, error);
        if (counts.empty()) {
            err << kProgram << ": --counts: " << error << '\n';
            return kExitFailed;
        }
        Print(out, "%10s %8s %12s %12s %7s %10s %10s %7s %10s %10s %7s\n", "organisms", "calls",
              "arena Ir", "floor Ir", "ratio", "arena D1", "floor D1", "ratio", "arena LL",
              "floor LL", "ratio");
        for (const std::int64_t size : sizes) {
            const std::string name = std::to_string(size);
            const auto get = [&](const std::string& part) {
                const auto found = counts.find(part + " " + name);
                return found == counts.end() ? Counts{} : found->second;
            };
            const Counts arena = get("arena");
            const Counts noop = get("no-op");
            const Counts call = get("call");
            const double n = callsPerTurn[size];
            const Counts least{noop.instructions + n * call.instructions,
                               noop.firstLevelMisses + n * call.firstLevelMisses,
                               noop.lastLevelMisses + n * call.lastLevelMisses};
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            Print(out, "%10lld %8.1f %12.0f %12.0f %7.2f %10.2f %10.2f %7.2f %10.3f %10.3f %7.2f\n",
                  static_cast<long long>(size), n, arena.instructions, least.instructions,
                  ratio(arena.instructions, least.instructions), arena.firstLevelMisses,
                  least.firstLevelMisses, ratio(arena.firstLevelMisses, least.firstLevelMisses),
                  arena.lastLevelMisses, least.lastLevelMisses,
                  ratio(arena.lastLevelMisses, least.lastLevelMisses));
        }
    } else {
        Print(out, "%10s %11s %5s %7s %14s %14s %13s %14s %12s %14s\n", "organisms", "grid", "reps",
              "calls", "arena ns/turn", "floor ns/turn", "arena/floor", "no-op ns/turn", "ns/call",
              "replay ns/turn");
        for (const std::int64_t size : sizes) {
            const SizeFigures f =
                Repeated(plugin->Run(), floor, size, density, ticks, turns, repetitions);
            consistent = consistent && f.consistent;
            const std::string grid = std::to_string(f.side) + "x" + std::to_string(f.side);
            const auto cell = [](const Spread& spread, const char* format) {
                char text[40];
                std::snprintf(text, sizeof text, format, spread.median, 100 * spread.halfRange);
                return std::string(text);
            };
            Print(out, "%10lld %11s %5zu %7.1f %14s %14s %13s %14s %12s %14s\n",
                  static_cast<long long>(f.organisms), grid.c_str(), f.repetitions, f.callsPerTurn,
                  cell(f.arena, "%.1f +-%.0f%%").c_str(), cell(f.floor, "%.1f +-%.0f%%").c_str(),
                  cell(f.ratio, "%.2f +-%.0f%%").c_str(), cell(f.noop, "%.1f +-%.0f%%").c_str(),
                  cell(f.call, "%.2f +-%.0f%%").c_str(), cell(f.replay, "%.1f +-%.0f%%").c_str());
            out.flush();
        }
    }
    if (!consistent) {
        err << kProgram << ": a replay did not follow the recorded calls\n";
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
