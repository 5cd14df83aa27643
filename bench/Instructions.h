// Instructions per turn, counted by callgrind: the stable measure on a
// machine whose times move from run to run.
//
// Under valgrind --tool=callgrind --collect-atstart=no, CountTurns collects
// only while its turns run and dumps the count under a name. Afterwards
// ReadInstructionCounts reads the dumps back, per name.
#ifndef TORVASIN_BENCH_INSTRUCTIONS_H
#define TORVASIN_BENCH_INSTRUCTIONS_H

#include <map>
#include <optional>
#include <string>

namespace torvasin::bench {

// The number of turns behind each count.
inline constexpr int kCountedTurns = 1000;

bool UnderCallgrind();

void StartCounting();
// Stops counting and dumps what was counted since StartCounting as name.
void DumpCount(const std::string& name);

// Runs turn kCountedTurns times, after a few untimed ones, and dumps their
// instructions as name.
template <typename Turn>
void CountTurns(const std::string& name, Turn&& turn) {
    for (int i = 0; i < 10; ++i) turn();
    StartCounting();
    for (int i = 0; i < kCountedTurns; ++i) turn();
    DumpCount(name);
}

// Instructions per turn by name, from the dumps that callgrind wrote to
// outFile.1, outFile.2, ...; nullopt, with error saying why, when none could
// be read.
std::optional<std::map<std::string, double>> ReadInstructionCounts(const std::string& outFile,
                                                                   std::string& error);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_INSTRUCTIONS_H
