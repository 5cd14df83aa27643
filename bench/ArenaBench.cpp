// Time per organism turn at growing numbers of organisms, on grids sized to
// keep the density constant, beside the floor of the same host calls.
//
// Per size, on fresh worlds in each repetition:
//   arena   the real plug-in in the arena: the plug-in's work and the arena's;
//   no-op   a turn function that only takes and gives back its reference:
//           the arena's loop, upkeep and those two calls;
//   answered  the real plug-in against a host that hands back the answers
//           the arena gave in one recorded tick, one array read per call:
//           the plug-in's own work;
//   floor   no-op plus, for each host call a turn of the recorded tick made
//           beyond AddRef and Release, what a call costs when nothing else is
//           done (straight-line calls from bench/ArenaFloor.cpp, loaded as
//           the plug-in is, on a host that answers from fields).
// Each figure is the median over the repetitions, with half their range.
// Under callgrind (--counts), one repetition per size instead, counting the
// instructions and cache misses per turn of the arena and of the floor.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArenaFigures.h"
#include "Library.h"
#include "program/CommandLine.h"
#include "program/Memory.h"
#include "program/StandardStreams.h"

namespace torvasin::arena {
namespace {

constexpr const char* kBenchProgram = "torvasin-arena-bench";

void Print(std::ostream& out, const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out << line;
}

int Bench(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const char* const kProgram = kBenchProgram;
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
        if (!bench::UnderCallgrind()) {
            err << kProgram << ": --counts: not running under callgrind\n";
            return kExitBadInput;
        }
        CountedTurns counted;
        std::map<std::int64_t, double> callsPerTurn;
        for (const std::int64_t size : sizes) {
            const Figures f = Measure(plugin->Run(), floor, size, density, ticks, true, counted);
            consistent = consistent && f.consistent;
            callsPerTurn[size] = f.callsPerTurn;
        }
        std::string error;
        const auto dumps = bench::ReadCallgrindDumps(countsFile, error);
        const std::map<std::string, Counts> counts =
            dumps ? CountsPerTurn(*dumps, counted) : std::map<std::string, Counts>();
        if (counts.empty()) {
            err << kProgram << ": --counts: "
                << (error.empty() ? countsFile + ": no counts of the benchmark's parts" : error)
                << '\n';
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
              "answered ns/turn");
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
                  cell(f.call, "%.2f +-%.0f%%").c_str(), cell(f.answered, "%.1f +-%.0f%%").c_str());
            out.flush();
        }
    }
    if (!consistent) {
        err << kProgram
            << ": the plug-in, answered as in the recorded tick, did not make its "
               "calls\n";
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
        streams.Err() << kBenchProgram << ": out of memory\n";
    }
    return streams.Finish(kBenchProgram, status);
}