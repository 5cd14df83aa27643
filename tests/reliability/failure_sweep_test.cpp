// A failure raised at every host call of a few rich turns, one call at a
// time: each failed turn must stop right there, give its reference back,
// hand the failure on unchanged, keep nothing and leave the random source
// advanced only by the draws made before the failure. Then a few single
// points, each failed many times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iostream>
#include <optional>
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
    ASSERT_TRUE(CompareTraces(WithDraws(clean, writes, sequence, 0), clean))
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
            const Outcome outcome = Turn(host);
            EXPECT_TRUE(SameFailure(outcome, host));
            EXPECT_TRUE(KeptHostRules(outcome, host));

            // The calls before the failure, none after it but Release; no
            // Release when AddRef itself raised.
            Trace expected = WithDraws(clean, writes, sequence, drawn);
            expected.resize(failAt + 1);
            if (failAt > 0 && failAt + 1 < clean.size()) expected.push_back(call::Release());
            EXPECT_TRUE(CompareTraces(expected, host.Calls()));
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
        EXPECT_TRUE(CompareTraces(WithDraws(clean, writes, sequence, drawn), CleanTurn(next)))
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

// --- Single points, each repeated: the failed turns keep nothing, and the
// turn after them runs as before.

// A turn that repeats call for call (no steps taken, no random target),
// whose own and occupant names both need heap copies.
void LongNames(RecordingHost& host) {
    host.moves = MoveMode::kIgnore;
    host.SetLevel(1, 1, 9);
    host.name = std::string(5000, 'a');
    host.SetOccupant(1, 0, std::string(5000, 'b'));
}

// A foreign occupant in the own cell, attacked without a step.
void AttackInPlace(RecordingHost& host) {
    host.moves = MoveMode::kIgnore;
    host.SetLevel(1, 1, 9);
    host.SetOccupant(0, 0, "Other");
}

struct FailurePoint {
    const char* label;
    void (*script)(RecordingHost& host);
    // The index of the raising call in the clean turn.
    std::size_t (*at)(const Trace& clean);
    Trace (*expected)(const Trace& clean, std::size_t failAt);
    // Heap bytes that the host's filter must still find held on Windows.
    std::int64_t heldInFilter = 0;
    friend void PrintTo(const FailurePoint& row, std::ostream* out) { *out << row.label; }
};

std::size_t IndexOf(const Trace& clean, const Call& call) {
    const auto found = std::find(clean.begin(), clean.end(), call);
    EXPECT_NE(found, clean.end()) << "no " << Describe(call) << " in\n" << Describe(clean);
    return static_cast<std::size_t>(found - clean.begin());
}

// The calls up to the raising one, then Release.
Trace ThenRelease(const Trace& clean, std::size_t failAt) {
    Trace expected(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(failAt) + 1);
    expected.push_back(call::Release());
    return expected;
}

class FailurePointTest : public PluginTest, public ::testing::WithParamInterface<FailurePoint> {
protected:
    // The row's turn, once clean: its calls, the raising call, and the calls
    // a turn failing there must make.
    void SetUp() override {
        PluginTest::SetUp();
        GetParam().script(host_);
        clean_ = CleanTurn(host_);
        failAt_ = GetParam().at(clean_);
        ASSERT_LT(failAt_, clean_.size());
        expected_ = GetParam().expected(clean_, failAt_);
    }

    // A turn with a failure raised at the row's call (and, with again, a
    // second one at that call) that must keep the host's rules; returns what
    // reached the host.
    Outcome FailedTurn(std::optional<std::size_t> again = std::nullopt) {
        host_.ClearCalls();
        host_.failAt = failAt_;
        host_.failAgainAt = again;
        const Outcome outcome = Turn(host_);
        EXPECT_TRUE(KeptHostRules(outcome, host_));
        host_.failAt.reset();
        host_.failAgainAt.reset();
        return outcome;
    }

    // Runs turn once to warm up what the host keeps, then times more: the
    // heap must stay flat.
    void ExpectHeapFlat(const std::function<void()>& turn, int times) {
        turn();
        const std::int64_t before = LiveHeapBytes();
        for (int i = 0; i < times && !HasFailure(); ++i) turn();
        EXPECT_LT(LiveHeapBytes() - before, 5000) << "a name copy was not released";
    }

    RecordingHost host_;
    Trace clean_;
    std::size_t failAt_ = 0;
    Trace expected_;
};

TEST_P(FailurePointTest, EndsTheTurnThereAndKeepsNothing) {
    const auto failedTurn = [&] {
        EXPECT_TRUE(SameFailure(FailedTurn(), host_));
        EXPECT_TRUE(CompareTraces(expected_, host_.Calls(),
                                  std::string("a failure raised by ") + Describe(clean_[failAt_])));
    };
#if defined(_WIN32)
    if (GetParam().heldInFilter > 0) {
        // The host's filter runs before the unwind pass: the name copies are
        // still live then.
        measureHeapInFilter_ = true;
        failedTurn();
        measureHeapInFilter_ = false;
        ASSERT_EQ(filtered_.size(), 1u);
        EXPECT_GE(filtered_[0].heapBytes - LiveHeapBytes(), GetParam().heldInFilter)
            << "the names were released before the unwind pass";
    }
#endif
    ExpectHeapFlat(failedTurn, 20);
    EXPECT_TRUE(CompareTraces(clean_, CleanTurn(host_), "the turn after the failed ones"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, FailurePointTest,
    ::testing::Values(
        FailurePoint{"AddRefIsNotFollowedByRelease", &LongNames,
                     [](const Trace&) { return std::size_t{0}; },
                     [](const Trace&, std::size_t) { return Trace{call::AddRef()}; }},
        FailurePoint{"FirstCallAfterAddRef", &LongNames,
                     [](const Trace&) { return std::size_t{1}; },
                     [](const Trace& clean, std::size_t failAt) {
                         const Trace expected = ThenRelease(clean, failAt);
                         EXPECT_EQ(expected.size(), 3u) << "AddRef, the failing call, Release";
                         return expected;
                     }},
        FailurePoint{"WhileBothNameCopiesAreHeld", &LongNames,
                     // The call right after the own name was copied.
                     [](const Trace& clean) { return IndexOf(clean, call::GetName()) + 1; },
                     &ThenRelease,
                     // Two copies of 5,001 bytes; the rest of the heap moves
                     // by a few hundred.
                     8000},
        FailurePoint{"AttackInTheNeighbourScan", &AttackInPlace,
                     // No level scan, fallback, gate or steering after it.
                     [](const Trace& clean) { return IndexOf(clean, call::Attack()); },
                     &ThenRelease},
        FailurePoint{"ReleaseIsNotFollowedByAnotherRelease", &LongNames,
                     [](const Trace& clean) { return clean.size() - 1; },
                     [](const Trace& clean, std::size_t) { return clean; }}),
    [](const auto& row) { return std::string(row.param.label); });

// A Release that raises again while a failure unwinds the turn. On Windows
// the platform's rule for an exception raised during an unwind holds: the
// new one takes the place of the first, the host's handler catches it and
// unwinds again from where the first unwind stood. Release is called once,
// the names are released and the chain is left sound. Natively C++ cannot
// carry two exceptions and the process ends.
class ReleaseRaisingDuringTheUnwindTest : public FailurePointTest {};

TEST_P(ReleaseRaisingDuringTheUnwindTest, ReleaseCalledOnceAndItsFailureReachesTheHost) {
    ASSERT_LT(failAt_, clean_.size() - 1);
    const std::size_t release = failAt_ + 1;  // the Release that follows the failure
#if defined(_WIN32)
    ExpectHeapFlat(
        [&] {
            EXPECT_TRUE(SameFailure(FailedTurn(release), host_))
                << "the failure caught is Release's";
            EXPECT_TRUE(
                CompareTraces(expected_, host_.Calls(), "a Release raising during the unwind"));
            ASSERT_EQ(filtered_.size(), 2u) << "the filter sees both failures";
            EXPECT_EQ(filtered_[0].failure.parameters[0], 0x5EED0000u + failAt_);
            EXPECT_EQ(filtered_[1].failure, host_.RaisedFailure());
        },
        10);

    // A failure on this thread still passes soundly, and the next turn is normal.
    EXPECT_TRUE(SameFailure(FailedTurn(), host_));
    EXPECT_TRUE(CompareTraces(expected_, host_.Calls(), "a single failure afterwards"));
    EXPECT_TRUE(CompareTraces(clean_, CleanTurn(host_), "the turn after the failed ones"));
#else
    EXPECT_DEATH(FailedTurn(release), "terminate called");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Points, ReleaseRaisingDuringTheUnwindTest,
    ::testing::Values(
        FailurePoint{"FirstCallAfterAddRef", &LongNames,
                     [](const Trace&) { return std::size_t{1}; }, &ThenRelease},
        FailurePoint{"WhileBothNameCopiesAreHeld", &LongNames,
                     [](const Trace& clean) { return IndexOf(clean, call::GetName()) + 1; },
                     &ThenRelease},
        FailurePoint{"LastCallBeforeRelease", &LongNames,
                     [](const Trace& clean) { return clean.size() - 2; }, &ThenRelease}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace torvasin::test
