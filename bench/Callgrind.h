// What callgrind counts, for the benchmarks: the stable measure on a machine
// whose times move from run to run.
//
// Under valgrind --tool=callgrind --collect-atstart=no, a benchmark collects
// only while what it measures runs (StartCounting) and dumps the count under
// a name (DumpCount; CountTurns does both around kCountedTurns turns).
// Afterwards ReadCallgrindDumps reads the dumps back, per name.
#ifndef TORVASIN_BENCH_CALLGRIND_H
#define TORVASIN_BENCH_CALLGRIND_H

#include <map>
#include <optional>
#include <string>

namespace torvasin::bench {

// The number of turns behind each count of CountTurns.
inline constexpr int kCountedTurns = 1000;

// Whether the program runs under valgrind (false where the build has no
// valgrind headers); the others do nothing then.
bool UnderCallgrind();
void StartCounting();
// Stops counting and dumps what was counted since StartCounting as name.
void DumpCount(const std::string& name);

// Runs turn kCountedTurns times, after a few untimed ones, and dumps their
// count as name.
template <typename Turn>
void CountTurns(const std::string& name, Turn&& turn) {
    for (int i = 0; i < 10; ++i) turn();
    StartCounting();
    for (int i = 0; i < kCountedTurns; ++i) turn();
    DumpCount(name);
}

// Each event's total ("Ir", "D1mr", ... as callgrind names them; 0 for one
// it left out), per dump name, from the dumps that callgrind wrote to
// outFile.1, outFile.2, ...; dumps that no DumpCount named are left out.
// nullopt, with error saying why, when none could be read.
using EventTotals = std::map<std::string, double>;
std::optional<std::map<std::string, EventTotals>> ReadCallgrindDumps(const std::string& outFile,
                                                                     std::string& error);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_CALLGRIND_H
