// Determinism: the same answers give the same calls after the plug-in is loaded again.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "checks/Common.h"

namespace torvasin::validate {
namespace {

void Scribble(unsigned char pattern) {
    volatile unsigned char stack[32768];
    for (unsigned char& byte : const_cast<unsigned char(&)[32768]>(stack)) byte = pattern;
}

// The heap's free blocks of the common sizes filled with the pattern, so
// that a plug-in that reads memory it did not write reads other values in
// the other load. Many of each small size: the loading and the world take
// some of them again before the first turn, and what is left must still
// outlast the allocator's per-thread cache.
void FillHeap(unsigned char pattern) {
    std::vector<void*> blocks;
    for (std::size_t size = 8; size <= 8192; size += size < 256 ? 8 : size / 4) {
        for (int i = 0; i < (size <= 256 ? 64 : 8); ++i) {
            void* block = std::malloc(size);
            if (block == nullptr) continue;
            std::memset(block, pattern, size);
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) std::free(block);
}

// Waits for the system clock's next second: a plug-in that seeds from the
// clock's seconds at load sees another seed in the second load.
void NextSecond() {
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) {
        BoardBeat();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Verdict Determinism(const Options& options) {
    std::vector<host::Trace> runs[2];
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            BoardTurn(0, 0);  // no turn runs while the check waits
            BoardPhase("waiting for the clock's next second before loading again");
            NextSecond();
        }
        // (Neither is the zero of memory fresh from the system.)
        FillHeap(run == 0 ? 0xA5 : 0x5A);
        BoardPhase(run == 0 ? "the first load" : "the second load, a second later");
        Loaded loaded = Load(options.plugin, run > 0);
        if (loaded.problem) return *loaded.problem;
        World world;
        Probe& probe = Probe::Make(world);
        probe.record = true;
        // Again once the host is ready: what it took since is refilled.
        FillHeap(run == 0 ? 0xA5 : 0x5A);
        for (std::uint32_t t = 0; t < 64; ++t) {
            world.turn = t;
            Scribble(run == 0 ? 0x00 : 0xFF);
            BoardTurn(t + 1, 0);
            const host::Outcome outcome = probe.Turn(loaded.run);
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
            runs[run].push_back(probe.trace);
            if (run == 1 && runs[1][t] != runs[0][t]) {
                const host::Trace& a = runs[0][t];
                const host::Trace& b = runs[1][t];
                std::size_t i = 0;
                while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
                const std::string first =
                    i < a.size() ? host::Describe(a[i]) : "the end of the turn";
                const std::string second =
                    i < b.size() ? host::Describe(b[i]) : "the end of the turn";
                return Warn(
                    "the same answers gave other calls after the plug-in was loaded again: " +
                    TurnText(t + 1) + ", call " + std::to_string(i + 1) + " was " + first +
                    ", then " + second);
            }
        }
    }
    return Pass();
}

const Check kChecks[] = {
    {"determinism", 4,
     "the same answers give the same calls after the plug-in is loaded again, a second "
     "later and with the heap filled otherwise",
     "hosts that replay matches rely on it",
     "read no clock, no uninitialised memory and no address as data", Determinism,
     Confinement::kLoadsAgain},
};

}  // namespace

std::span<const Check> DeterminismChecks() { return kChecks; }

}  // namespace torvasin::validate
