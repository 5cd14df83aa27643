// A failure raised at every host call of a few rich turns, one call at a
// time: each failed turn must stop right there, give its reference back,
// hand the failure on unchanged, keep nothing and leave the random source
// advanced only by the draws made before the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>

#include "Draws.h"
#include "HeapUsage.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

struct Scenario {
    const char* label;
    void (*script)(RecordingHost& host);
    std::size_t attacks;  // foreign occupants the turn closes in on
    bool wanders;         // whether it ends with a random target
    friend void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.label; }
};

// Four foreign occupants (short, heap-long, one byte longer than the own
// name, differing from it only in letter case), one of the own kind, an
// empty and a null cell. The own name needs a heap copy too. The level scan
// takes direction 1 with 3 and the turn wanders. Both gates open, no mark
// yet; the host drops every step, so the offsets keep meaning the same cells
// and any random target lies toward +X and -Y of the position.
void Crowd(RecordingHost& host) {
    const std::string own(300, 'T');
    host.x = -1000;
    host.y = 1000;
    host.mark = 0;
    host.gaugeA = 200;
    host.gaugeB = 254;
    host.gaugeC = 51;
    host.moves = MoveMode::kIgnore;
    host.name = own;
    host.SetOccupant(-1, -1, "Ork");
    host.SetOccupant(-1, 0, std::nullopt);
    host.SetOccupant(-1, 1, own);
    host.SetOccupant(0, -1, own + "T");
    host.SetOccupant(0, 0, std::string(5000, 'm'));
    host.SetOccupant(0, 1, "");
    host.SetOccupant(1, -1, own.substr(0, 299) + "t");
    host.SetLevel(0, 0, 1);
    host.SetLevel(1, 0, 3);
}

// The corner of the 32-bit grid with steps taken at once: targets and cells
// wrap. The own name is null, so every occupant is foreign; one name has
// bytes above 127. The first steering moves the organism to
// (INT32_MAX - 1, INT32_MIN + 1), where the second occupant sits at
// (+1, +1). Direction 2 is taken with 4 and the turn wanders; GaugeA is
// asked and bars the gated action.
void Corner(RecordingHost& host) {
    host.x = INT32_MAX;
    host.y = INT32_MIN;
    host.mark = -1;
    host.gaugeA = 50;
    host.gaugeB = 3;
    host.gaugeC = 255;
    host.moves = MoveMode::kAtOnce;
    host.name = std::nullopt;
    host.SetOccupant(-1, -1, std::string("\xff\x80\x7f"));
    host.occupants[{INT32_MAX, INT32_MIN + 2}] = "Z";
    host.defaultLevel = 4;
}

// No random target: a level of 9 at (-1, 0) wins the level scan. Steps are
// applied only when the turn ends. A foreign occupant in the own cell whose
// name is one byte shorter than the long own name, and another at (+1, +1).
void Settled(RecordingHost& host) {
    const std::string own(70, 'q');
    host.x = -5;
    host.y = 1 << 20;
    host.gaugeA = 255;
    host.gaugeB = 100;
    host.gaugeC = 255;
    host.moves = MoveMode::kLater;
    host.name = own;
    host.SetOccupant(0, 0, own.substr(1));
    host.SetOccupant(1, 1, "other");
    host.SetLevel(-1, 0, 9);
}

#if defined(_WIN32)
constexpr bool kHeapCountIsExact = false;
#else
constexpr bool kHeapCountIsExact = true;
#endif

class FailureSweepTest : public PluginTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(FailureSweepTest, FailureAtEveryCall) {
    const Scenario& scenario = GetParam();
    RecordingHost reference;
    scenario.script(reference);
    const Trace clean = CleanTurn(reference);
    ASSERT_EQ(Count(clean, kSlotAttack), scenario.attacks) << Describe(clean);
    const std::vector<std::size_t> writes = RandomTargetWrites(clean);
    ASSERT_EQ(writes.size(), scenario.wanders ? 2u : 0u) << Describe(clean);

    // Each point: the failed turn, a clean one and a probe, two draws at most
    // each.
    const std::vector<std::int32_t> sequence = DrawSequence(2 + 6 * clean.size());
    ASSERT_EQ(CompareTraces(WithDraws(clean, writes, sequence, 0), clean), "")
        << "a freshly loaded module draws from the start of the sequence";
    std::size_t drawn = writes.size();

    // Natively the heap count is exact at every point. The Windows process
    // heap is shared with the system's own bookkeeping, which now and then
    // keeps a block of its own after an exception, so there the sweep as a
    // whole must stay within a slack far below what one name copy leaked at
    // every point would add up to.
    const std::int64_t heapAtStart = LiveHeapBytes();
    for (std::size_t failAt = 0; failAt < clean.size(); ++failAt) {
        SCOPED_TRACE("failure raised by call " + std::to_string(failAt) + ", " +
                     Describe(clean[failAt]));
        const std::int64_t heapBefore = LiveHeapBytes();
        {
            RecordingHost host;
            scenario.script(host);
            host.failAt = failAt;
            const Outcome outcome = Turn(host);  // also checks the reference count
            EXPECT_TRUE(SameFailure(outcome, host));

            // The calls before the failure, none after it but Release; no
            // Release when AddRef itself raised.
            Trace expected = WithDraws(clean, writes, sequence, drawn);
            expected.resize(failAt + 1);
            if (failAt > 0 && failAt + 1 < clean.size()) expected.push_back(call::Release());
            EXPECT_EQ(CompareTraces(expected, host.Calls()), "");
        }
        if (kHeapCountIsExact) {
            EXPECT_EQ(LiveHeapBytes(), heapBefore) << "the failed turn kept memory";
        }

        // A draw is made right before the write that stores it, so the
        // draws of the writes up to the raising call were made.
        drawn += static_cast<std::size_t>(std::count_if(
            writes.begin(), writes.end(), [failAt](std::size_t write) { return write <= failAt; }));

        RecordingHost next;
        scenario.script(next);
        EXPECT_EQ(CompareTraces(WithDraws(clean, writes, sequence, drawn), CleanTurn(next)), "")
            << "the turn after the failed one";
        drawn += writes.size();

        // A probe that wanders shows how far the seed has gone, also after
        // turns that draw nothing.
        RecordingHost probe;
        const std::vector<std::int32_t> probed = WanderValues(CleanTurn(probe));
        EXPECT_EQ(probed, (std::vector<std::int32_t>{sequence[drawn], sequence[drawn + 1]}))
            << "the seed after " << drawn << " draws";
        drawn += 2;
        if (HasFailure()) break;  // the first broken point says enough
    }
    EXPECT_LT(LiveHeapBytes() - heapAtStart, 2048) << "the failed turns kept memory";
    std::cout << "[ figures  ] failure sweep " << scenario.label << ": " << clean.size()
              << " failure points, " << scenario.attacks << " foreign occupants, " << drawn
              << " draws in all\n";
}

INSTANTIATE_TEST_SUITE_P(Turns, FailureSweepTest,
                         ::testing::Values(Scenario{"Crowd", &Crowd, 4, true},
                                           Scenario{"Corner", &Corner, 2, true},
                                           Scenario{"Settled", &Settled, 2, false}),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace torvasin::test
