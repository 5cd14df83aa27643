// Whole turns through the loaded library, compared call for call with the
// sequences a host must see.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "PluginTest.h"

namespace torvasin::test {
namespace {

using namespace call;

// --- Fragments of a turn, with the values the host sees.

Trace Start(bool markZero, std::int32_t gaugeC) {
    TraceBuilder t;
    t.Add(GetMark());
    // Only a mark that reads exactly zero is replaced. Without this call Start is four calls long,
    // which together with AddRef puts the first status report at index 5.
    if (markZero) t.Add(PutMark(212));
    // Cell 0 is set to 1 whatever the mark was. The GaugeC answer becomes the first value of the
    // triple, and the other two are fixed at 100.
    t.Add({SetMemory(0, 1), GaugeC(), PutTriple(gaugeC, 100, 100)});
    return t;
}

// The status report: the three GaugeB answers, the own level and the
// divided value handed to PutB.
Trace Refresh(std::int32_t first = 0, std::int32_t level = 0, std::int32_t putB = 0,
              std::int32_t third = 0) {
    // GaugeB is asked three times, so each of the three values passed on can come from a different
    // answer. The closing store resets cell 10, the BestLevel that the level scan compares
    // against. The fragment is nine calls long, and the tests that slice by index depend on that
    // length.
    return {GaugeB(),   PutC(first), GetCellLevel(0, 0), PutA(level),     GaugeB(),
            PutB(putB), GaugeB(),    PutC(third),        SetMemory(10, 0)};
}

// dx is the outer loop and dy the inner one, and the own cell (0, 0) comes fifth. Tests with an
// occupant in the middle of the scan count their offsets from this order.
constexpr Cell kScanOrder[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0},
                               {0, 1},   {1, -1}, {1, 0},  {1, 1}};

// A free cell costs one call, so nine calls cover the scan and no GetName appears among them.
Trace EmptyScan() {
    TraceBuilder t;
    for (const Cell& cell : kScanOrder) t.Add(GetCellOccupant(cell.first, cell.second));
    return t;
}

// The four steering tests; a flag says which one issues its Move.
Trace Steer(bool raiseX, bool lowerX, bool raiseY, bool lowerY) {
    // The target cell and the position are read again before each of the four tests, so these
    // eight reads appear even when nothing moves. The flags are independent: if the position
    // changes between two tests, both the raising and the lowering Move of one axis can occur in a
    // single pass.
    TraceBuilder t;
    t.Add({GetMemory(7), GetX()});
    if (raiseX) t.Add(Move(3, 1));
    t.Add({GetMemory(7), GetX()});
    if (lowerX) t.Add(Move(1, 1));
    t.Add({GetMemory(8), GetY()});
    if (raiseY) t.Add(Move(2, 1));
    t.Add({GetMemory(8), GetY()});
    if (lowerY) t.Add(Move(0, 1));
    return t;
}

// Names the point at which the gate stops. GaugeC is tested first, and a low answer there means
// GaugeA is not asked at all.
enum class Gate { kLowC, kLowA, kPass };

Trace Gated(Gate gate) {
    if (gate == Gate::kLowC) return {GaugeC()};
    if (gate == Gate::kLowA) return {GaugeC(), GaugeA()};
    return {GaugeC(), GaugeA(), GatedAction()};
}

// Level scan pieces: direction 1 against the own cell, the others against
// BestLevel, and what a taken direction writes.
Trace Taken(std::int32_t dx, std::int32_t dy, std::int32_t level, std::int32_t x, std::int32_t y) {
    // Holds only what follows a successful comparison; the comparing calls come from First or
    // Other. The level is fetched a second time, and it is that second answer which goes into cell
    // 10. x and y are the absolute target, position plus offset, not the offset itself.
    return {GetCellLevel(dx, dy), SetMemory(10, level), GetX(), SetMemory(7, x), GetY(),
            SetMemory(8, y)};
}
// The first direction is compared with the own cell's level and does not read cell 10, so a high
// own level can bar this direction but none of the others.
Trace First() { return {GetCellLevel(1, 0), GetCellLevel(0, 0)}; }
Trace Other(std::int32_t dx, std::int32_t dy) { return {GetCellLevel(dx, dy), GetMemory(10)}; }

// The order decides ties, because a later direction has to exceed the level already stored. Index
// 0 is the direction First covers, which is why loops using Other start at 1.
constexpr Cell kLevelOrder[] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

Trace QuietLevelScan() {
    TraceBuilder t;
    t.Add(First());
    for (int i = 1; i < 8; ++i) t.Add(Other(kLevelOrder[i].first, kLevelOrder[i].second));
    return t;
}

// The target is replaced after cell 10 has been read, but cell 10 itself keeps its value. A caller
// expecting (0, 8) relies on the turn making the first two draws since the library was loaded.
Trace Wander(std::int32_t targetX, std::int32_t targetY) {
    return {GetMemory(10), SetMemory(7, targetX), SetMemory(8, targetY)};
}

// The calls made for one foreign occupant at (dx, dy), seen from (x, y).
Trace Encounter(std::int32_t dx, std::int32_t dy, std::int32_t x, std::int32_t y, Gate gate,
                const Trace& steer) {
    // Three status reports surround the gate, the steering and the attack. They use the default
    // zeros, so this fits only hosts whose GaugeB and own cell level are 0 at those moments. The
    // sums x + dx and y + dy are plain signed additions, so positions at the edge of the range
    // must not be passed in.
    return TraceBuilder()
        .Add(Refresh())
        .Add(Gated(gate))
        .Add(Refresh())
        .Add({GetX(), SetMemory(7, x + dx), GetY(), SetMemory(8, y + dy)})
        .Add(steer)
        .Add(Refresh())
        .Add(Attack());
}

// The part of a trace from index `from`, `count` calls long.
Trace Slice(const Trace& trace, std::size_t from, std::size_t count) {
    // A start beyond the end gives an empty trace, and the end is clamped below. A turn that
    // stopped early therefore shows up as a shorter slice in the comparison instead of reading
    // outside the vector.
    if (from > trace.size()) return {};
    const std::size_t end = std::min(trace.size(), from + count);
    return Trace(trace.begin() + static_cast<std::ptrdiff_t>(from),
                 trace.begin() + static_cast<std::ptrdiff_t>(end));
}

// The calls right after the last GetCellOccupant: the level scan onwards.
Trace AfterNeighbourScan(const Trace& trace) {
    // The search runs backwards, and base() of a reverse iterator points one element after the one
    // found, which is the first call past the scan. If there is no GetCellOccupant, base() is
    // begin() and the whole trace comes back.
    const auto last = std::find_if(trace.rbegin(), trace.rend(),
                                   [](const Call& c) { return c.slot == kSlotGetCellOccupant; });
    return Trace(last.base(), trace.end());
}

// The last calls of a turn before its Release.
Trace Ending(const Trace& trace, std::size_t count) {
    // One extra call is needed for the Release that gets cut off. A trace too short for that is
    // returned whole, so a failed comparison still has all its calls to show.
    if (trace.size() < count + 1) return trace;
    return Slice(trace, trace.size() - 1 - count, count);
}

using TurnTest = PluginTest;

// --- The whole turn.

TEST_F(TurnTest, QuietTurnWandersToTheFirstRandomPoint) {
    RecordingHost host;  // no occupants, every level 0, mark set
    // The random target is (0, 8) while the organism stands at (0, 0), so X already matches and
    // only the Y-raising test issues a Move.
    const Trace expected = TraceBuilder()
                               .Add(AddRef())
                               .Add(Start(false, 0))
                               .Add(Refresh())
                               .Add(EmptyScan())
                               .Add(QuietLevelScan())
                               .Add(Wander(0, 8))
                               .Add(Gated(Gate::kLowC))
                               .Add(Steer(false, false, true, false))
                               .Add(Release());
    EXPECT_EQ(CompareTraces(expected, CleanTurn(host)), "");
    EXPECT_EQ(host.memory[0], 1);
    EXPECT_EQ(host.memory[10], 0) << "the random fallback leaves BestLevel alone";
    EXPECT_EQ(host.y, 1) << "one step toward (0, 8)";
}

struct StartRow {
    const char* label;
    std::int32_t mark;
    std::uint8_t gaugeC;
    // Rows give this different starting values, 1 among them, to show that the store of 1 does not
    // depend on what the cell held.
    std::int32_t cellZeroBefore;
    friend void PrintTo(const StartRow& row, std::ostream* out) { *out << row.label; }
};

class TurnStartTest : public PluginTest, public ::testing::WithParamInterface<StartRow> {};

TEST_P(TurnStartTest, MarkCellZeroAndTriple) {
    const StartRow& row = GetParam();
    RecordingHost host;
    host.mark = row.mark;
    host.gaugeC = row.gaugeC;
    host.memory[0] = row.cellZeroBefore;
    const Trace calls = CleanTurn(host);
    // The prefix is 15 calls long when the mark is zero and 14 otherwise, so the slice takes its
    // length from the expected trace rather than from a constant.
    const Trace expected =
        TraceBuilder().Add(AddRef()).Add(Start(row.mark == 0, row.gaugeC)).Add(Refresh());
    EXPECT_EQ(CompareTraces(expected, Slice(calls, 0, expected.size())), "");
    EXPECT_EQ(host.memory[0], 1);
}

// The negative marks show that the test is for zero, not for sign, and INT32_MIN has no bit set in
// its lower 31, so a check of the low bits alone would wrongly see zero. GaugeC at 255 has to
// arrive in the triple as 255, not as -1.
INSTANTIATE_TEST_SUITE_P(Rows, TurnStartTest,
                         ::testing::Values(StartRow{"NoMark", 0, 0, 0},
                                           StartRow{"MarkOne", 1, 0, 0},
                                           StartRow{"MarkSet", 212, 77, -5},
                                           StartRow{"MarkNegative", -1, 255, 1},
                                           StartRow{"MarkHighBit", INT32_MIN, 50, 99}),
                         [](const auto& param) { return std::string(param.param.label); });

// --- The status report.

TEST_F(TurnTest, RefreshFollowsAGaugeThatChangesBetweenReads) {
    RecordingHost host;
    host.SetLevel(0, 0, 42);
    // Three different answers tell a fresh read from a remembered one. The second gives 100 / 3 =
    // 33 for PutB, while the first and third go to PutC as 7 and 255. A single cached read of 7
    // would give 7, 2 and 7 instead.
    const std::uint8_t answers[] = {7, 100, 255};
    int reads = 0;
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        if (c.slot == kSlotGaugeB && reads < 3) h.gaugeB = answers[reads++];
    };
    const Trace calls = CleanTurn(host);
    // Index 5 skips AddRef and the four calls of a start with the mark set; the nine calls from
    // there are the status report.
    EXPECT_EQ(CompareTraces(Refresh(7, 42, 33, 255), Slice(calls, 5, 9)), "");
}

TEST_F(TurnTest, PutBIsTheGaugeDividedByThree) {
    // The division drops the remainder: 2 gives 0, and 254 gives 84 although 254 / 3 is nearly 85.
    // The values above 127 also show that the gauge is treated as unsigned.
    const std::pair<std::uint8_t, std::int32_t> rows[] = {
        {0, 0}, {2, 0}, {3, 1}, {254, 84}, {255, 85}};
    for (const auto& [gauge, divided] : rows) {
        RecordingHost host;
        host.gaugeB = gauge;
        const Trace calls = CleanTurn(host);
        EXPECT_EQ(CompareTraces(Refresh(gauge, 0, divided, gauge), Slice(calls, 5, 9)), "")
            << "GaugeB " << int{gauge};
    }
}

// --- Steering, seen in the final step of a quiet turn whose target cells
// the host pins.

struct SteerRow {
    const char* label;
    std::int32_t x, y, targetX, targetY;
    // Decides whether a Move changes the position before the next GetX or GetY, and so whether the
    // second test of an axis sees the old or the new value.
    MoveMode moves;
    Trace expected;
    friend void PrintTo(const SteerRow& row, std::ostream* out) { *out << row.label; }
};

class SteerTest : public PluginTest, public ::testing::WithParamInterface<SteerRow> {};

TEST_P(SteerTest, FinalSteering) {
    const SteerRow& row = GetParam();
    RecordingHost host;
    host.x = row.x;
    host.y = row.y;
    host.moves = row.moves;
    // A quiet turn wanders and stores its own random target in cells 7 and 8. Pinning makes the
    // later reads give the row's target instead, so steering can be tested without depending on
    // the draws.
    host.pinnedMemory = {{7, row.targetX}, {8, row.targetY}};
    const Trace calls = CleanTurn(host);
    EXPECT_EQ(CompareTraces(row.expected, Ending(calls, row.expected.size())), "");
    // Ending compares only the tail of the trace. Counting over the whole turn also rules out a
    // Move made earlier.
    EXPECT_EQ(Count(calls, kSlotMove), Count(row.expected, kSlotMove)) << "no other step";
}

// Distance does not matter: five cells away in X still gives one Move. With the step from 0 to 1
// applied at once, the second X test compares 1 with 1 and does nothing. SignedExtremes needs a
// direct comparison, because the wrapped 32-bit difference INT32_MIN - INT32_MAX is 1 and would
// point the wrong way.
INSTANTIATE_TEST_SUITE_P(
    Rows, SteerTest,
    ::testing::Values(
        SteerRow{"AtTarget", 4, 4, 4, 4, MoveMode::kAtOnce, Steer(false, false, false, false)},
        SteerRow{"XPlus5YMinus3", 10, 10, 15, 7, MoveMode::kAtOnce,
                 Steer(true, false, false, true)},
        SteerRow{"OneStepAppliedAtOnce", 0, 0, 1, 0, MoveMode::kAtOnce,
                 Steer(true, false, false, false)},
        SteerRow{"OneStepAppliedLater", 0, 0, 1, 0, MoveMode::kLater,
                 Steer(true, false, false, false)},
        SteerRow{"StepsIgnored", 0, 0, -3, 9, MoveMode::kIgnore, Steer(false, true, true, false)},
        SteerRow{"NegativeTarget", 0, 0, -1, -1, MoveMode::kAtOnce,
                 Steer(false, true, false, true)},
        SteerRow{"SignedExtremes", INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, MoveMode::kAtOnce,
                 Steer(false, true, true, false)}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(TurnTest, SteeringRereadsAPositionPastTheTarget) {
    RecordingHost host;
    host.pinnedMemory = {{7, 1}, {8, 0}};
    // This turn has no encounter and no taken direction, so the first GetX comes from the final
    // steering. It reads 0, below the target 1, and raises X; the second reads 3, above the
    // target, and lowers it. Both Moves therefore appear in one pass.
    int positionReads = 0;
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        // The second GetX of the final steering reports X + 3.
        if (c.slot == kSlotGetX && ++positionReads == 2) h.x = 3;
    };
    const Trace calls = CleanTurn(host);
    const Trace expected = Steer(true, true, false, false);
    EXPECT_EQ(CompareTraces(expected, Ending(calls, expected.size())), "");
}

// --- The neighbour scan.

TEST_F(TurnTest, NullAndEmptyOccupantsAreFreeCells) {
    // The first pass leaves every cell without an occupant, the second gives each of them an empty
    // name.
    for (const bool empty : {false, true}) {
        RecordingHost host;
        if (empty) {
            for (const Cell& cell : kScanOrder) host.SetOccupant(cell.first, cell.second, "");
        }
        const Trace calls = CleanTurn(host);
        // The scan starts at index 14, after AddRef, four start calls and nine report calls. With
        // nine free cells the level scan starts at 23.
        EXPECT_EQ(CompareTraces(EmptyScan(), Slice(calls, 14, 9)), "") << "empty names " << empty;
        EXPECT_EQ(Slice(calls, 23, 1), Trace{GetCellLevel(1, 0)}) << "level scan follows at once";
        EXPECT_EQ(Count(calls, kSlotGetName), 0u);
    }
}

TEST_F(TurnTest, OccupantsOfTheOwnKindAreLeftAlone) {
    RecordingHost host;
    // The own cell is filled as well, so an organism that finds itself at (0, 0) must not attack.
    for (const Cell& cell : kScanOrder) host.SetOccupant(cell.first, cell.second, "Torvasin");
    const Trace calls = CleanTurn(host);
    TraceBuilder scan;
    for (const Cell& cell : kScanOrder)
        scan.Add({GetCellOccupant(cell.first, cell.second), GetName()});
    // Each of the nine cells costs two calls here, the occupant and then the own name, hence 18.
    EXPECT_EQ(CompareTraces(scan, Slice(calls, 14, 18)), "");
    EXPECT_EQ(Count(calls, kSlotAttack), 0u);
}

struct NameRow {
    const char* label;
    // An empty optional stands for a host that gives no name at all, which is a separate case from
    // an empty string.
    std::optional<std::string> own;
    std::string occupant;
    bool foreign;
    friend void PrintTo(const NameRow& row, std::ostream* out) { *out << row.label; }
};

class NameTest : public PluginTest, public ::testing::WithParamInterface<NameRow> {};

// One occupant at (+1, 0): a foreign one gets the whole encounter.
TEST_P(NameTest, OccupantAtOneCell) {
    const NameRow& row = GetParam();
    RecordingHost host;
    // With steps ignored the organism stays at (0, 0), so the remaining offsets still refer to the
    // same cells after the encounter.
    host.moves = MoveMode::kIgnore;
    host.name = row.own;
    host.SetOccupant(1, 0, row.occupant);
    const Trace calls = CleanTurn(host);

    TraceBuilder expected;
    for (const Cell& cell : kScanOrder) {
        expected.Add(GetCellOccupant(cell.first, cell.second));
        // The encounter is spliced in right after the occupant's cell, and the last cell, (1, 1),
        // follows it. This shows that the scan resumes where it left off.
        if (cell != Cell{1, 0}) continue;
        expected.Add(GetName());
        if (row.foreign)
            expected.Add(Encounter(1, 0, 0, 0, Gate::kLowC, Steer(true, false, false, false)));
    }
    const Trace scan = expected;
    EXPECT_EQ(CompareTraces(scan, Slice(calls, 14, scan.size())), "");
}

// Names are compared byte by byte up to the first zero byte, so letter case, a trailing space or a
// mere prefix makes an occupant foreign. The explicit length 14 keeps the embedded zero and the
// text after it in the std::string. The 4001-byte names differ only in their last byte, which a
// comparison limited to a shorter length would miss. A missing own name makes the occupant
// foreign.
INSTANTIATE_TEST_SUITE_P(
    Rows, NameTest,
    ::testing::Values(
        NameRow{"Same", "Torvasin", "Torvasin", false},
        NameRow{"LetterCase", "Torvasin", "torvasin", true},
        NameRow{"TrailingByte", "Torvasin", "Torvasin ", true},
        NameRow{"Prefix", "Torvasin", "Torva", true},
        NameRow{"OwnIsPrefix", "Torva", "Torvasin", true},
        NameRow{"HighBytesSame", "\xC3\xA9t\xFF", "\xC3\xA9t\xFF", false},
        NameRow{"HighBytesDiffer", "\xC3\xA9", "\xC3\xA8", true},
        NameRow{"ZeroByteEndsTheName", "Torvasin", std::string("Torvasin\0Other", 14), false},
        NameRow{"NullOwnName", std::nullopt, "Torvasin", true},
        NameRow{"EmptyOwnName", "", "x", true},
        NameRow{"LongSame", std::string(4000, 'q') + "z", std::string(4000, 'q') + "z", false},
        NameRow{"LongDifferAtTheEnd", std::string(4000, 'q') + "z", std::string(4000, 'q') + "y",
                true}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(TurnTest, ForeignOccupantOnTheOwnCellIsAttackedWithoutAStep) {
    RecordingHost host;
    host.SetOccupant(0, 0, "Other");
    const Trace calls = CleanTurn(host);
    const Trace expected =
        TraceBuilder()
            .Add(GetCellOccupant(0, 0))
            .Add(GetName())
            .Add(Encounter(0, 0, 0, 0, Gate::kLowC, Steer(false, false, false, false)))
            .Add(GetCellOccupant(0, 1));
    // Four free cells come before (0, 0) in the scan, so its call is at 14 + 4 = 18. The expected
    // trace ends with the next cell to show that scanning continues after the attack.
    EXPECT_EQ(CompareTraces(expected, Slice(calls, 18, expected.size())), "");
}

TEST_F(TurnTest, SecondTargetIsTakenFromThePositionAfterTheFirstSteering) {
    RecordingHost host;
    host.occupantsByOffset = true;  // the host reports by offset, wherever the organism is
    host.SetOccupant(-1, -1, "Other");
    host.SetOccupant(1, 1, "Other");
    const Trace calls = CleanTurn(host);
    // The first encounter targets (-1, -1) from (0, 0) and lowers both axes. The second adds (1,
    // 1) to the new position and gets (0, 0), so both axes are raised. A position remembered from
    // the start of the scan would have given the target (1, 1).
    const Trace expected =
        TraceBuilder()
            .Add({GetCellOccupant(-1, -1), GetName()})
            .Add(Encounter(-1, -1, 0, 0, Gate::kLowC, Steer(false, true, false, true)))
            .Add({GetCellOccupant(-1, 0), GetCellOccupant(-1, 1), GetCellOccupant(0, -1),
                  GetCellOccupant(0, 0), GetCellOccupant(0, 1), GetCellOccupant(1, -1),
                  GetCellOccupant(1, 0)})
            .Add({GetCellOccupant(1, 1), GetName()})
            // Now at (-1, -1): the target is (0, 0).
            .Add(Encounter(1, 1, -1, -1, Gate::kLowC, Steer(true, false, true, false)));
    EXPECT_EQ(CompareTraces(expected, Slice(calls, 14, expected.size())), "");
    EXPECT_EQ(Count(calls, kSlotAttack), 2u);
}

TEST_F(TurnTest, TargetsWrapAroundTheIntegerRange) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.x = INT32_MAX;
    host.y = INT32_MIN;
    host.SetOccupant(1, -1, "Other");
    const Trace calls = CleanTurn(host);
    // The expected values are written out because Encounter would add 1 to INT32_MAX as a signed
    // integer, which is undefined in C++. The search accepts the four calls anywhere in the turn,
    // since only the arithmetic matters here.
    const Trace wrapped = {GetX(), SetMemory(7, INT32_MIN), GetY(), SetMemory(8, INT32_MAX)};
    EXPECT_NE(std::search(calls.begin(), calls.end(), wrapped.begin(), wrapped.end()), calls.end())
        << Describe(calls);
}

TEST_F(TurnTest, NineForeignOccupantsMakeTenGatedActions) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    // Both gauges are above 50, so the gate passes every time it is tested: once in each of the
    // nine encounters and once more at the end of the turn.
    host.gaugeA = 200;
    host.gaugeC = 255;
    for (const Cell& cell : kScanOrder) host.SetOccupant(cell.first, cell.second, "Other");
    const Trace calls = CleanTurn(host);
    EXPECT_EQ(Count(calls, kSlotAttack), 9u);
    EXPECT_EQ(Count(calls, kSlotGatedAction), 10u);
    EXPECT_EQ(Count(calls, kSlotGetName), 9u) << "the own name is asked again for every occupant";
    // 1 + 3k status reports, each ending in SetMemory(10, 0).
    const Trace stores = Only(calls, kSlotSetMemory);
    // Nine encounters give 1 + 3 * 9 = 28. All levels are 0, so no direction is taken and no level
    // store to cell 10 can blur the count.
    EXPECT_EQ(std::count(stores.begin(), stores.end(), SetMemory(10, 0)), 28);
}

// --- The gated action test, seen at the end of a turn with a fixed target.

TEST_F(TurnTest, GatedActionNeedsBothGaugesAboveFifty) {
    // The limit is strict: 50 fails and 51 passes for either gauge. The first row has GaugeA at
    // 255 and still expects no GaugeA call, because GaugeC has already failed.
    const struct {
        std::uint8_t c, a;
        Gate gate;
    } rows[] = {{50, 255, Gate::kLowC},
                {0, 0, Gate::kLowC},
                {51, 50, Gate::kLowA},
                {51, 51, Gate::kPass},
                {200, 255, Gate::kPass}};
    for (const auto& row : rows) {
        RecordingHost host;
        host.gaugeC = row.c;
        host.gaugeA = row.a;
        // Level 9 at (1, 1) is enough to prevent wandering and fixes the target, so the steering
        // after the gate is the same in every row.
        host.SetLevel(1, 1, 9);
        const Trace calls = CleanTurn(host);
        // GetMemory(10) directly before the gate shows that no random target was stored in
        // between.
        const Trace expected = TraceBuilder()
                                   .Add(GetMemory(10))
                                   .Add(Gated(row.gate))
                                   .Add(Steer(true, false, true, false));
        EXPECT_EQ(CompareTraces(expected, Ending(calls, expected.size())), "")
            << "GaugeC " << int{row.c} << ", GaugeA " << int{row.a};
    }
}

// --- The level scan.

struct LevelRow {
    const char* label;
    std::map<Cell, std::uint8_t> levels;  // by offset from (0, 0); others 0
    Trace expected;                       // from the level scan through the fallback
    // The content of cell 10 after the turn. It keeps the level of the last direction taken even
    // if the fallback then replaced the target.
    std::int32_t bestLevel;
    Cell target;
    friend void PrintTo(const LevelRow& row, std::ostream* out) { *out << row.label; }
};

Trace Scan(std::initializer_list<Trace> parts) {
    TraceBuilder t;
    for (const Trace& part : parts) t.Add(part);
    return t;
}

// Directions 2 to 8, none taken, from `from` on.
Trace Rest(int from) {
    // `from` is an index into kLevelOrder, so 1 means the second direction. With 8 the result is
    // empty.
    TraceBuilder t;
    for (int i = from; i < 8; ++i) t.Add(Other(kLevelOrder[i].first, kLevelOrder[i].second));
    return t;
}

class LevelScanTest : public PluginTest, public ::testing::WithParamInterface<LevelRow> {};

TEST_P(LevelScanTest, Scan) {
    const LevelRow& row = GetParam();
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    for (const auto& [cell, level] : row.levels) host.SetLevel(cell.first, cell.second, level);
    const Trace calls = CleanTurn(host);
    const Trace after = AfterNeighbourScan(calls);
    // Only the calls from the level scan through the fallback are compared; the gate and steering
    // that follow are left to other tests.
    EXPECT_EQ(CompareTraces(row.expected, Slice(after, 0, row.expected.size())), "");
    EXPECT_EQ(host.memory[10], row.bestLevel);
    EXPECT_EQ(host.memory[7], row.target.first);
    EXPECT_EQ(host.memory[8], row.target.second);
}

// When cell 10 holds 5 or more, the fallback ends after this one read and the target from the scan
// stays.
const Trace kNoWander = {GetMemory(10)};

// In the second row 7 at (1, 0) loses to the own 9, yet (1, 1) is then taken with only 6, because
// it competes with a BestLevel of 0. Later 6s are ties and change nothing. A best level of 5 keeps
// its target, while 4 or 3 is replaced by the random point with cell 10 unchanged. Levels of 254
// and 255 have to compare as unsigned bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, LevelScanTest,
    ::testing::Values(
        LevelRow{"AllZeroWanders", {}, Scan({QuietLevelScan(), Wander(0, 8)}), 0, {0, 8}},
        LevelRow{"FirstDirectionAgainstTheOwnCell",
                 {{{0, 0}, 9},
                  {{1, 0}, 7},
                  {{1, 1}, 6},
                  {{0, 1}, 6},
                  {{-1, 1}, 6},
                  {{-1, 0}, 6},
                  {{-1, -1}, 6},
                  {{0, -1}, 6},
                  {{1, -1}, 6}},
                 Scan({First(), Other(1, 1), Taken(1, 1, 6, 1, 1), Rest(2), kNoWander}),
                 6,
                 {1, 1}},
        LevelRow{"TakenButBelowFiveWanders",
                 {{{0, 0}, 2}, {{1, 0}, 3}, {{0, 1}, 3}, {{-1, -1}, 1}},
                 Scan({First(), Taken(1, 0, 3, 1, 0), Rest(1), Wander(0, 8)}),
                 3,
                 {0, 8}},
        LevelRow{
            "ExactlyFiveStays",
            {{{0, 1}, 5}},
            Scan({First(), Other(1, 1), Other(0, 1), Taken(0, 1, 5, 0, 1), Rest(3), kNoWander}),
            5,
            {0, 1}},
        LevelRow{
            "FourWanders",
            {{{0, 1}, 4}},
            Scan({First(), Other(1, 1), Other(0, 1), Taken(0, 1, 4, 0, 1), Rest(3), Wander(0, 8)}),
            4,
            {0, 8}},
        LevelRow{"TieGoesToTheEarlierDirection",
                 {{{0, 1}, 8}, {{0, -1}, 8}, {{1, 1}, 2}},
                 Scan({First(), Other(1, 1), Taken(1, 1, 2, 1, 1), Other(0, 1),
                       Taken(0, 1, 8, 0, 1), Rest(3), kNoWander}),
                 8,
                 {0, 1}},
        LevelRow{"OwnCellAt255BarsTheFirstDirection",
                 {{{0, 0}, 255}, {{1, 0}, 255}, {{-1, -1}, 255}, {{1, -1}, 254}},
                 Scan({First(), Other(1, 1), Other(0, 1), Other(-1, 1), Other(-1, 0), Other(-1, -1),
                       Taken(-1, -1, 255, -1, -1), Other(0, -1), Other(1, -1), kNoWander}),
                 255,
                 {-1, -1}},
        LevelRow{"HighestLevelWins",
                 {{{1, 0}, 200}, {{-1, 0}, 255}, {{0, -1}, 254}},
                 Scan({First(), Taken(1, 0, 200, 1, 0), Other(1, 1), Other(0, 1), Other(-1, 1),
                       Other(-1, 0), Taken(-1, 0, 255, -1, 0), Other(-1, -1), Other(0, -1),
                       Other(1, -1), kNoWander}),
                 255,
                 {-1, 0}}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(TurnTest, BestLevelTakesTheSecondAnswerOfATakenDirection) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetLevel(1, 1, 6);
    host.SetLevel(0, 1, 8);
    int asked = 0;
    // The counter advances only for (1, 1), and its second request is the one made after the
    // direction has been taken. With the first answer, 6, stored instead, the 8 at (0, 1) would be
    // higher and the target would move there.
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        // (+1, +1) answers 6 when tested and 9 when asked again.
        if (c == GetCellLevel(1, 1) && ++asked == 2) h.SetLevel(1, 1, 9);
    };
    const Trace calls = CleanTurn(host);
    const Trace expected =
        Scan({First(), Other(1, 1), Taken(1, 1, 9, 1, 1), Other(0, 1), Rest(3), kNoWander});
    EXPECT_EQ(CompareTraces(expected, Slice(AfterNeighbourScan(calls), 0, expected.size())), "");
    EXPECT_EQ(host.memory[10], 9) << "8 at (0, +1) no longer competes";
}

TEST_F(TurnTest, LevelScanStartsFromThePositionReachedByAnEncounter) {
    RecordingHost host;  // steps applied at once
    host.SetOccupant(1, 0, "Other");
    // Levels are keyed by absolute cell. From (1, 0) this one lies at offset (1, 0), but from the
    // starting cell (0, 0) it would be two cells away and outside the scan.
    host.levels[{2, 0}] = 9;  // (+1, 0) after the step toward the occupant
    const Trace calls = CleanTurn(host);
    const Trace expected = Scan({First(), Taken(1, 0, 9, 2, 0), Rest(1), kNoWander});
    EXPECT_EQ(CompareTraces(expected, Slice(AfterNeighbourScan(calls), 0, expected.size())), "");
    EXPECT_EQ(host.x, 2) << "and the final step heads there";
}

TEST_F(TurnTest, OneForeignOccupantThenWandering) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetOccupant(1, 0, "Other");
    const Trace calls = CleanTurn(host);
    EXPECT_EQ(Count(calls, kSlotAttack), 1u);
    // The encounter stored (1, 0) in cells 7 and 8. All levels are 0, so the fallback runs and
    // overwrites that target.
    EXPECT_EQ(host.memory[7], 0);
    EXPECT_EQ(host.memory[8], 8) << "the final target is the random point, not the occupant";
}

// --- The random source.

// Values 0..255 that the module's draws give from load, computed here from
// the generator's definition.
std::vector<std::int32_t> ExpectedDraws(std::size_t count) {
    std::vector<std::int32_t> values;
    std::uint32_t seed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic makes the product wrap modulo 2 to the 32nd, and the top byte is the
        // draw. From seed 0 the first step gives 1, whose top byte is 0; the second gives
        // 134775814, whose top byte is 8. That is the (0, 8) seen throughout these tests.
        seed = seed * 134775813u + 1u;
        values.push_back(static_cast<std::int32_t>(seed >> 24));
    }
    return values;
}

// One quiet turn; returns the wander target it stored.
std::pair<std::int32_t, std::int32_t> WanderTarget(RecordingHost& host, OrgRunFn run) {
    // Hosts are reused for several turns here, so the earlier calls are dropped first.
    host.ClearCalls();
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_FALSE(CallOrgRun(run, host.Organism()).failed);
    // Cells 7 and 8 hold random values only if the turn really wandered, so the host must have no
    // level of 5 or more around the organism.
    return {host.memory[7], host.memory[8]};
}

TEST_F(TurnTest, DrawsFollowTheSequenceFromLoad) {
    // Fixed numbers check ExpectedDraws itself, so that a mistake in the helper cannot go
    // unnoticed by matching the same mistake in the module.
    const std::vector<std::int32_t> literal = {0, 8, 220, 51, 69, 171, 81, 41, 95, 108, 20, 121};
    EXPECT_EQ(ExpectedDraws(12), literal);
    const std::vector<std::int32_t> draws = ExpectedDraws(200);
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    for (std::size_t turn = 0; turn < 100; ++turn) {
        const auto target = WanderTarget(host, run_);
        // Each turn uses two draws, X first. The loop stops at the first mismatch, since one draw
        // too many or too few shifts every later pair.
        ASSERT_EQ(target, std::make_pair(draws[2 * turn], draws[2 * turn + 1])) << "turn " << turn;
    }
}

TEST_F(TurnTest, DrawsAreSharedAcrossOrganisms) {
    RecordingHost first;
    RecordingHost second;
    EXPECT_EQ(WanderTarget(first, run_), std::make_pair(0, 8));
    EXPECT_EQ(WanderTarget(second, run_), std::make_pair(220, 51));
    // The first organism's second turn gets the fifth and sixth draws, not the third and fourth:
    // the sequence belongs to the loaded library, not to an organism.
    EXPECT_EQ(WanderTarget(first, run_), std::make_pair(69, 171));
}

TEST_F(TurnTest, ReloadedLibraryStartsTheSequenceOver) {
    RecordingHost host;
    EXPECT_EQ(WanderTarget(host, run_), std::make_pair(0, 8));
    EXPECT_EQ(WanderTarget(host, run_), std::make_pair(220, 51));
    library_.Unload();
    library_.Load();
    // Must stop here on failure, because the steps below call into the library.
    ASSERT_TRUE(library_.Loaded()) << library_.Error();
    // The old function pointer belonged to the unloaded library and must be fetched again before
    // the next turn.
    run_ = library_.Run();
    EXPECT_EQ(WanderTarget(host, run_), std::make_pair(0, 8));
    EXPECT_EQ(WanderTarget(host, run_), std::make_pair(220, 51));
}

// --- A failure inside the neighbour scan ends the turn there.

TEST_F(TurnTest, FailureInTheNeighbourScanEndsTheTurn) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetOccupant(0, 0, "Other");
    // This run serves to find the index of the Attack call. The failing host below needs the same
    // setup, or that index would point to a different call.
    const Trace clean = CleanTurn(host);
    const auto attack = std::find(clean.begin(), clean.end(), Attack());
    // Without an Attack, attack + 1 below would go past the end of the trace.
    ASSERT_NE(attack, clean.end());
    const auto failAt = static_cast<std::size_t>(attack - clean.begin());

    RecordingHost failing;
    failing.moves = MoveMode::kIgnore;
    failing.SetOccupant(0, 0, "Other");
    failing.failAt = failAt;
    const Outcome outcome = Turn(failing);
    EXPECT_TRUE(SameFailure(outcome, failing));
    // The failing call itself is still recorded, so the expected trace includes Attack and then
    // goes straight to Release.
    Trace expected(clean.begin(), attack + 1);
    expected.push_back(Release());
    EXPECT_EQ(CompareTraces(expected, failing.Calls()), "")
        << "no level scan, fallback, gated action test or steering after the failure";

    // The first turn drew (0, 8); the failed one drew nothing.
    failing.failAt.reset();
    // Without the occupant the next turn is quiet and wanders. It gets the third and fourth draws,
    // which shows that the failed turn left the sequence untouched.
    failing.occupants.clear();
    EXPECT_EQ(WanderTarget(failing, run_), std::make_pair(220, 51));
}

}  // namespace
}  // namespace torvasin::test
