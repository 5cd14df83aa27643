// Whole turns through the loaded library, compared with the sequences a host
// must see. A recorded turn is split into its named parts (the opening, the
// start-of-turn report, the neighbour scan, the level scan, the fallback,
// the final gate and the final steering), and each test compares the part
// it is about, so that a fault in one part fails the tests of that part and
// says which part it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <string>

#include "Draws.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

using namespace call;

// --- Named fragments of a turn, with the values the host sees.

// Up to the first report, for an organism with a mark and without one.
Trace MarkedOpening(std::int32_t gaugeC) {
    return {GetMark(), SetMemory(0, 1), GaugeC(), PutTriple(gaugeC, 100, 100)};
}
Trace UnmarkedOpening(std::int32_t gaugeC) {
    return {GetMark(), PutMark(212), SetMemory(0, 1), GaugeC(), PutTriple(gaugeC, 100, 100)};
}

// The status report: the three GaugeB answers, the own level and the value
// handed to PutB.
Trace Report(std::int32_t first, std::int32_t level, std::int32_t putB, std::int32_t third) {
    return {GaugeB(),   PutC(first), GetCellLevel(0, 0), PutA(level),     GaugeB(),
            PutB(putB), GaugeB(),    PutC(third),        SetMemory(10, 0)};
}
const Trace kQuietReport = Report(0, 0, 0, 0);

// The four steering tests; the steps listed are the ones taken.
enum Step { kRaiseX, kLowerX, kRaiseY, kLowerY };
Trace Steering(std::initializer_list<Step> taken) {
    const auto took = [&taken](Step step) {
        return std::find(taken.begin(), taken.end(), step) != taken.end();
    };
    Trace t = {GetMemory(7), GetX()};
    if (took(kRaiseX)) t.push_back(Move(3, 1));
    t.insert(t.end(), {GetMemory(7), GetX()});
    if (took(kLowerX)) t.push_back(Move(1, 1));
    t.insert(t.end(), {GetMemory(8), GetY()});
    if (took(kRaiseY)) t.push_back(Move(2, 1));
    t.insert(t.end(), {GetMemory(8), GetY()});
    if (took(kLowerY)) t.push_back(Move(0, 1));
    return t;
}

// The gated action test, shut by GaugeC, shut by GaugeA, or open.
const Trace kShutByC = {GaugeC()};
const Trace kShutByA = {GaugeC(), GaugeA()};
const Trace kOpen = {GaugeC(), GaugeA(), GatedAction()};

// The neighbour scan's cells in order, and what one cell costs: a free one
// is one look, a kin one adds the own name, a foreign one the encounter.
constexpr Cell kScanOrder[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0},
                               {0, 1},   {1, -1}, {1, 0},  {1, 1}};

Trace Kin(Cell cell) { return {GetCellOccupant(cell.first, cell.second), GetName()}; }

// A foreign occupant at `cell`, seen from (x, y): the reports around the
// gate, the target, the steering toward it and the attack.
Trace Foreign(Cell cell, std::int32_t x, std::int32_t y, const Trace& gate, const Trace& steering) {
    const auto [dx, dy] = cell;
    return Join({Kin(cell),
                 kQuietReport,
                 gate,
                 kQuietReport,
                 {GetX(), SetMemory(7, Wrapped(x, dx)), GetY(), SetMemory(8, Wrapped(y, dy))},
                 steering,
                 kQuietReport,
                 {Attack()}});
}

// The nine looks, with the cells named here costing what they are given.
Trace Scan(const std::map<Cell, Trace>& occupied = {}) {
    TraceBuilder t;
    for (const Cell& cell : kScanOrder) {
        const auto found = occupied.find(cell);
        if (found == occupied.end()) {
            t.Add(GetCellOccupant(cell.first, cell.second));
        } else {
            t.Add(found->second);
        }
    }
    return t;
}

// The level scan: direction 1 against the own cell, the others against
// BestLevel as answered, and what a taken direction writes.
constexpr Cell kLevelOrder[] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
const Trace kFirstDirection = {GetCellLevel(1, 0), GetCellLevel(0, 0)};
Trace Passed(Cell cell) { return {GetCellLevel(cell.first, cell.second), GetMemory(10)}; }
Trace Taken(Cell cell, std::int32_t level, std::int32_t x, std::int32_t y) {
    return {GetCellLevel(cell.first, cell.second),
            SetMemory(10, level),
            GetX(),
            SetMemory(7, x),
            GetY(),
            SetMemory(8, y)};
}
// Directions from index `from` (of kLevelOrder) to the last, none taken.
Trace PassedFrom(std::size_t from) {
    TraceBuilder t;
    for (std::size_t i = from; i < std::size(kLevelOrder); ++i) t.Add(Passed(kLevelOrder[i]));
    return t;
}
const Trace kQuietLevelScan = Join({kFirstDirection, PassedFrom(1)});

// The fallback: BestLevel read, and a random target or none.
Trace Wander(std::int32_t x, std::int32_t y) {
    return {GetMemory(10), SetMemory(7, x), SetMemory(8, y)};
}
const Trace kStay = {GetMemory(10)};

// --- A recorded turn in its parts.

struct TurnParts {
    Trace opening;      // after AddRef, up to the first GaugeB
    Trace report;       // up to the first look at a cell
    Trace neighbours;   // the looks and the encounters
    Trace levels;       // from GetCellLevel(1, 0) after the last look to the fallback
    Trace fallback;     // the last read of BestLevel and the writes right after it
    Trace gate;         // up to the first read of TargetX after the fallback
    Trace steering;     // up to the Release
    std::string error;  // why the turn could not be split
};

TurnParts Split(const Trace& turn) {
    TurnParts parts;
    const auto fail = [&](const char* why) {
        parts.error = std::string(why) + "\n" + Describe(turn);
        return parts;
    };
    if (turn.size() < 2 || turn.front() != AddRef() || turn.back() != Release())
        return fail("not a whole turn: AddRef first and Release last");
    using It = Trace::const_iterator;
    const It begin = turn.begin() + 1;
    const It end = turn.end() - 1;
    const auto slot = [](int s) { return [s](const Call& c) { return c.slot == s; }; };
    const auto last = [](It from, It to, auto match) {
        const auto found =
            std::find_if(std::make_reverse_iterator(to), std::make_reverse_iterator(from), match);
        return found.base() == from ? to : found.base() - 1;
    };

    const It look = std::find_if(begin, end, slot(kSlotGetCellOccupant));
    if (look == end) return fail("no neighbour scan");
    const It report = std::find_if(begin, look, slot(kSlotGaugeB));
    const It levels =
        std::find(last(look, end, slot(kSlotGetCellOccupant)), end, GetCellLevel(1, 0));
    if (levels == end) return fail("no level scan after the neighbour scan");
    const It fallback = last(levels, end, [](const Call& c) { return c == GetMemory(10); });
    if (fallback == end) return fail("no read of BestLevel after the level scan");
    const It gate =
        std::find_if(fallback + 1, end, [](const Call& c) { return c.slot != kSlotSetMemory; });
    const It steering = std::find(gate, end, GetMemory(7));

    parts.opening.assign(begin, report);
    parts.report.assign(report, look);
    parts.neighbours.assign(look, levels);
    parts.levels.assign(levels, fallback);
    parts.fallback.assign(fallback, gate);
    parts.gate.assign(gate, steering);
    parts.steering.assign(steering, end);
    return parts;
}

class TurnTest : public PluginTest {
protected:
    // One clean turn in its parts.
    TurnParts Parts(RecordingHost& host) {
        TurnParts parts = Split(CleanTurn(host));
        EXPECT_EQ(parts.error, "");
        return parts;
    }
};

// --- The whole turn, once.

TEST_F(TurnTest, QuietTurnWandersToTheFirstRandomPoint) {
    RecordingHost host;  // no occupants, every level 0, mark set
    const Trace expected = Join({{AddRef()},
                                 MarkedOpening(0),
                                 kQuietReport,
                                 Scan(),
                                 kQuietLevelScan,
                                 Wander(0, 8),
                                 kShutByC,
                                 Steering({kRaiseY}),
                                 {Release()}});
    EXPECT_TRUE(CompareTraces(expected, CleanTurn(host), "the whole quiet turn"));
    EXPECT_EQ(host.memory[0], 1);
    EXPECT_EQ(host.memory[10], 0) << "the random fallback leaves BestLevel alone";
    EXPECT_EQ(host.y, 1) << "one step toward (0, 8)";
}

// --- The opening: the mark, cell 0 and the triple.

struct OpeningRow {
    const char* label;
    std::int32_t mark;
    std::uint8_t gaugeC;
    std::int32_t cellZeroBefore;
    Trace expected;
    friend void PrintTo(const OpeningRow& row, std::ostream* out) { *out << row.label; }
};

class OpeningTest : public TurnTest, public ::testing::WithParamInterface<OpeningRow> {};

TEST_P(OpeningTest, MarkCellZeroAndTriple) {
    const OpeningRow& row = GetParam();
    RecordingHost host;
    host.mark = row.mark;
    host.gaugeC = row.gaugeC;
    host.memory[0] = row.cellZeroBefore;
    EXPECT_TRUE(CompareTraces(row.expected, Parts(host).opening, "the opening"));
    EXPECT_EQ(host.memory[0], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpeningTest,
    ::testing::Values(OpeningRow{"NoMark", 0, 0, 0, UnmarkedOpening(0)},
                      OpeningRow{"MarkOne", 1, 0, 0, MarkedOpening(0)},
                      OpeningRow{"MarkSet", 212, 77, -5, MarkedOpening(77)},
                      OpeningRow{"MarkNegative", -1, 255, 1, MarkedOpening(255)},
                      OpeningRow{"MarkHighBit", INT32_MIN, 50, 99, MarkedOpening(50)}),
    [](const auto& param) { return std::string(param.param.label); });

// --- The start-of-turn report: every value as answered at its read.

struct ReportRow {
    const char* label;
    std::uint8_t gaugeB[3];  // the answers to the report's three reads
    std::uint8_t ownLevel;
    Trace expected;
    friend void PrintTo(const ReportRow& row, std::ostream* out) { *out << row.label; }
};

class ReportTest : public TurnTest, public ::testing::WithParamInterface<ReportRow> {};

TEST_P(ReportTest, GaugeBAndTheOwnLevelHandedOver) {
    const ReportRow& row = GetParam();
    RecordingHost host;
    host.SetLevel(0, 0, row.ownLevel);
    int reads = 0;
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        if (c.slot == kSlotGaugeB && reads < 3) h.gaugeB = row.gaugeB[reads++];
    };
    EXPECT_TRUE(CompareTraces(row.expected, Parts(host).report, "the start-of-turn report"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportTest,
    ::testing::Values(ReportRow{"Zero", {0, 0, 0}, 0, Report(0, 0, 0, 0)},
                      ReportRow{"TwoIsZeroThirds", {2, 2, 2}, 0, Report(2, 0, 0, 2)},
                      ReportRow{"ThreeIsOneThird", {3, 3, 3}, 0, Report(3, 0, 1, 3)},
                      ReportRow{"HighBitSet", {254, 254, 254}, 0, Report(254, 0, 84, 254)},
                      ReportRow{"Highest", {255, 255, 255}, 0, Report(255, 0, 85, 255)},
                      ReportRow{"ChangesBetweenReads", {7, 100, 255}, 42, Report(7, 42, 33, 255)},
                      ReportRow{"OwnLevelAbove127", {1, 128, 1}, 200, Report(1, 200, 42, 1)}),
    [](const auto& param) { return std::string(param.param.label); });

// --- The final steering of a quiet turn whose target cells the host pins.

struct SteerRow {
    const char* label;
    std::int32_t x, y, targetX, targetY;
    MoveMode moves;
    Trace expected;
    friend void PrintTo(const SteerRow& row, std::ostream* out) { *out << row.label; }
};

class SteerTest : public TurnTest, public ::testing::WithParamInterface<SteerRow> {};

TEST_P(SteerTest, FinalSteering) {
    const SteerRow& row = GetParam();
    RecordingHost host;
    host.x = row.x;
    host.y = row.y;
    host.moves = row.moves;
    host.pinnedMemory = {{7, row.targetX}, {8, row.targetY}};
    const TurnParts parts = Parts(host);
    EXPECT_TRUE(CompareTraces(row.expected, parts.steering, "the final steering"));
    EXPECT_EQ(Count(host.Calls(), kSlotMove), Count(row.expected, kSlotMove)) << "no other step";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SteerTest,
    ::testing::Values(
        SteerRow{"AtTarget", 4, 4, 4, 4, MoveMode::kAtOnce, Steering({})},
        SteerRow{"XPlus5YMinus3", 10, 10, 15, 7, MoveMode::kAtOnce, Steering({kRaiseX, kLowerY})},
        SteerRow{"OneStepAppliedAtOnce", 0, 0, 1, 0, MoveMode::kAtOnce, Steering({kRaiseX})},
        SteerRow{"OneStepAppliedLater", 0, 0, 1, 0, MoveMode::kLater, Steering({kRaiseX})},
        SteerRow{"StepsIgnored", 0, 0, -3, 9, MoveMode::kIgnore, Steering({kLowerX, kRaiseY})},
        SteerRow{"NegativeTarget", 0, 0, -1, -1, MoveMode::kAtOnce, Steering({kLowerX, kLowerY})},
        SteerRow{"SignedExtremes", INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, MoveMode::kAtOnce,
                 Steering({kLowerX, kRaiseY})}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(TurnTest, SteeringRereadsAPositionPastTheTarget) {
    RecordingHost host;
    host.pinnedMemory = {{7, 1}, {8, 0}};
    int positionReads = 0;
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        // The second GetX of the final steering reports X + 3.
        if (c.slot == kSlotGetX && ++positionReads == 2) h.x = 3;
    };
    EXPECT_TRUE(CompareTraces(Steering({kRaiseX, kLowerX}), Parts(host).steering,
                              "the final steering, X overshot by the first step"));
}

// --- The neighbour scan.

TEST_F(TurnTest, NullAndEmptyOccupantsAreFreeCells) {
    for (const bool empty : {false, true}) {
        RecordingHost host;
        if (empty) {
            for (const Cell& cell : kScanOrder) host.SetOccupant(cell.first, cell.second, "");
        }
        const std::string context = empty ? "the scan of empty names" : "the scan of null names";
        EXPECT_TRUE(CompareTraces(Scan(), Parts(host).neighbours, context));
    }
}

TEST_F(TurnTest, OccupantsOfTheOwnKindAreLeftAlone) {
    RecordingHost host;
    std::map<Cell, Trace> kin;
    for (const Cell& cell : kScanOrder) {
        host.SetOccupant(cell.first, cell.second, "Torvasin");
        kin[cell] = Kin(cell);
    }
    EXPECT_TRUE(CompareTraces(Scan(kin), Parts(host).neighbours, "the scan of nine kin"));
    EXPECT_EQ(Count(host.Calls(), kSlotAttack), 0u);
}

struct NameRow {
    const char* label;
    std::optional<std::string> own;
    std::string occupant;
    bool foreign;
    friend void PrintTo(const NameRow& row, std::ostream* out) { *out << row.label; }
};

class NameTest : public TurnTest, public ::testing::WithParamInterface<NameRow> {};

// One occupant at (+1, 0): a foreign one gets the whole encounter.
TEST_P(NameTest, OccupantAtOneCell) {
    const NameRow& row = GetParam();
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.name = row.own;
    host.SetOccupant(1, 0, row.occupant);
    const Cell cell{1, 0};
    const Trace expected = row.foreign
                               ? Scan({{cell, Foreign(cell, 0, 0, kShutByC, Steering({kRaiseX}))}})
                               : Scan({{cell, Kin(cell)}});
    EXPECT_TRUE(CompareTraces(expected, Parts(host).neighbours,
                              row.foreign ? "a foreign occupant at (+1, 0)" : "kin at (+1, 0)"));
}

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
    const Trace expected = Scan({{{0, 0}, Foreign({0, 0}, 0, 0, kShutByC, Steering({}))}});
    EXPECT_TRUE(
        CompareTraces(expected, Parts(host).neighbours, "a foreign occupant on the own cell"));
}

TEST_F(TurnTest, SecondTargetIsTakenFromThePositionAfterTheFirstSteering) {
    RecordingHost host;
    host.occupantsByOffset = true;  // the host reports by offset, wherever the organism is
    host.SetOccupant(-1, -1, "Other");
    host.SetOccupant(1, 1, "Other");
    const Trace expected = Scan({
        {{-1, -1}, Foreign({-1, -1}, 0, 0, kShutByC, Steering({kLowerX, kLowerY}))},
        // Now at (-1, -1): the target is (0, 0).
        {{1, 1}, Foreign({1, 1}, -1, -1, kShutByC, Steering({kRaiseX, kRaiseY}))},
    });
    EXPECT_TRUE(CompareTraces(expected, Parts(host).neighbours, "two foreign occupants"));
}

TEST_F(TurnTest, TargetsWrapAroundTheIntegerRange) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.x = INT32_MAX;
    host.y = INT32_MIN;
    host.SetOccupant(1, -1, "Other");
    // The target (INT32_MIN, INT32_MAX) lies below X and above Y.
    const Trace expected =
        Scan({{{1, -1},
               Foreign({1, -1}, INT32_MAX, INT32_MIN, kShutByC, Steering({kLowerX, kRaiseY}))}});
    EXPECT_TRUE(CompareTraces(expected, Parts(host).neighbours, "a target past the integer range"));
}

TEST_F(TurnTest, NineForeignOccupantsMakeTenGatedActions) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.gaugeA = 200;
    host.gaugeC = 255;
    for (const Cell& cell : kScanOrder) host.SetOccupant(cell.first, cell.second, "Other");
    const TurnParts parts = Parts(host);
    EXPECT_EQ(Count(parts.neighbours, kSlotAttack), 9u);
    EXPECT_EQ(Count(parts.neighbours, kSlotGatedAction), 9u);
    EXPECT_TRUE(CompareTraces(kOpen, parts.gate, "the final gate"));
    EXPECT_EQ(Count(parts.neighbours, kSlotGetName), 9u)
        << "the own name is asked again for every occupant";
    // Three reports for each occupant, each ending in SetMemory(10, 0).
    const Trace stores = Only(parts.neighbours, kSlotSetMemory);
    EXPECT_EQ(std::count(stores.begin(), stores.end(), SetMemory(10, 0)), 27);
}

// --- The final gated action test, in a turn that does not wander.

TEST_F(TurnTest, GatedActionNeedsBothGaugesAboveFifty) {
    const struct {
        std::uint8_t c, a;
        const Trace& expected;
    } rows[] = {{50, 255, kShutByC},
                {0, 0, kShutByC},
                {51, 50, kShutByA},
                {51, 51, kOpen},
                {200, 255, kOpen}};
    for (const auto& row : rows) {
        RecordingHost host;
        host.gaugeC = row.c;
        host.gaugeA = row.a;
        host.SetLevel(1, 1, 9);
        const std::string context =
            "the final gate, GaugeC " + std::to_string(row.c) + ", GaugeA " + std::to_string(row.a);
        EXPECT_TRUE(CompareTraces(row.expected, Parts(host).gate, context));
    }
}

// --- The level scan and the fallback after it.

struct LevelRow {
    const char* label;
    std::map<Cell, std::uint8_t> levels;    // by offset from (0, 0); others 0
    std::optional<std::int32_t> bestLevel;  // what every read of BestLevel answers
    Trace scan;
    Trace fallback;
    std::int32_t storedBestLevel;
    Cell target;
    friend void PrintTo(const LevelRow& row, std::ostream* out) { *out << row.label; }
};

// Every direction after the first taken, each at level 0: BestLevel answers
// below 0.
Trace AllTakenAtZero() {
    TraceBuilder t;
    t.Add(kFirstDirection);
    for (std::size_t i = 1; i < std::size(kLevelOrder); ++i) {
        const Cell cell = kLevelOrder[i];
        t.Add(Passed(cell)).Add(Taken(cell, 0, cell.first, cell.second));
    }
    return t;
}

class LevelScanTest : public TurnTest, public ::testing::WithParamInterface<LevelRow> {};

TEST_P(LevelScanTest, Scan) {
    const LevelRow& row = GetParam();
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    for (const auto& [cell, level] : row.levels) host.SetLevel(cell.first, cell.second, level);
    if (row.bestLevel) host.pinnedMemory[10] = *row.bestLevel;
    const TurnParts parts = Parts(host);
    EXPECT_TRUE(CompareTraces(row.scan, parts.levels, "the level scan"));
    EXPECT_TRUE(CompareTraces(row.fallback, parts.fallback, "the fallback"));
    EXPECT_EQ(host.memory[10], row.storedBestLevel);
    EXPECT_EQ(host.memory[7], row.target.first);
    EXPECT_EQ(host.memory[8], row.target.second);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LevelScanTest,
    ::testing::Values(
        LevelRow{"AllZeroWanders", {}, {}, kQuietLevelScan, Wander(0, 8), 0, {0, 8}},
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
                 {},
                 Join({kFirstDirection, Passed({1, 1}), Taken({1, 1}, 6, 1, 1), PassedFrom(2)}),
                 kStay,
                 6,
                 {1, 1}},
        LevelRow{"TakenButBelowFiveWanders",
                 {{{0, 0}, 2}, {{1, 0}, 3}, {{0, 1}, 3}, {{-1, -1}, 1}},
                 {},
                 Join({kFirstDirection, Taken({1, 0}, 3, 1, 0), PassedFrom(1)}),
                 Wander(0, 8),
                 3,
                 {0, 8}},
        LevelRow{"ExactlyFiveStays",
                 {{{0, 1}, 5}},
                 {},
                 Join({kFirstDirection, Passed({1, 1}), Passed({0, 1}), Taken({0, 1}, 5, 0, 1),
                       PassedFrom(3)}),
                 kStay,
                 5,
                 {0, 1}},
        LevelRow{"FourWanders",
                 {{{0, 1}, 4}},
                 {},
                 Join({kFirstDirection, Passed({1, 1}), Passed({0, 1}), Taken({0, 1}, 4, 0, 1),
                       PassedFrom(3)}),
                 Wander(0, 8),
                 4,
                 {0, 8}},
        LevelRow{"TieGoesToTheEarlierDirection",
                 {{{0, 1}, 8}, {{0, -1}, 8}, {{1, 1}, 2}},
                 {},
                 Join({kFirstDirection, Passed({1, 1}), Taken({1, 1}, 2, 1, 1), Passed({0, 1}),
                       Taken({0, 1}, 8, 0, 1), PassedFrom(3)}),
                 kStay,
                 8,
                 {0, 1}},
        LevelRow{"OwnCellAt255BarsTheFirstDirection",
                 {{{0, 0}, 255}, {{1, 0}, 255}, {{-1, -1}, 255}, {{1, -1}, 254}},
                 {},
                 Join({kFirstDirection, Passed({1, 1}), Passed({0, 1}), Passed({-1, 1}),
                       Passed({-1, 0}), Passed({-1, -1}), Taken({-1, -1}, 255, -1, -1),
                       Passed({0, -1}), Passed({1, -1})}),
                 kStay,
                 255,
                 {-1, -1}},
        LevelRow{"HighestLevelWins",
                 {{{1, 0}, 200}, {{-1, 0}, 255}, {{0, -1}, 254}},
                 {},
                 Join({kFirstDirection, Taken({1, 0}, 200, 1, 0), Passed({1, 1}), Passed({0, 1}),
                       Passed({-1, 1}), Passed({-1, 0}), Taken({-1, 0}, 255, -1, 0),
                       Passed({-1, -1}), Passed({0, -1}), Passed({1, -1})}),
                 kStay,
                 255,
                 {-1, 0}},
        // BestLevel as the host answers it, a signed word: below every level,
        // above every level, and above every level with a low byte that
        // levels would beat (5) or that would wander (4).
        LevelRow{"BestLevelAnswersMinusOne", {}, -1, AllTakenAtZero(), Wander(0, 8), 0, {0, 8}},
        LevelRow{"BestLevelAnswers256",
                 {{{1, 0}, 200},
                  {{1, 1}, 200},
                  {{0, 1}, 200},
                  {{-1, 1}, 200},
                  {{-1, 0}, 200},
                  {{-1, -1}, 200},
                  {{0, -1}, 200},
                  {{1, -1}, 200}},
                 256,
                 Join({kFirstDirection, Taken({1, 0}, 200, 1, 0), PassedFrom(1)}),
                 kStay,
                 200,
                 {1, 0}},
        LevelRow{"BestLevelAnswers0x105", {{{1, 1}, 6}}, 0x105, kQuietLevelScan, kStay, 0, {0, 0}},
        LevelRow{"BestLevelAnswers0x104", {}, 0x104, kQuietLevelScan, kStay, 0, {0, 0}}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(TurnTest, BestLevelTakesTheSecondAnswerOfATakenDirection) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetLevel(1, 1, 6);
    host.SetLevel(0, 1, 8);
    int asked = 0;
    host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
        // (+1, +1) answers 6 when tested and 9 when asked again.
        if (c == GetCellLevel(1, 1) && ++asked == 2) h.SetLevel(1, 1, 9);
    };
    const Trace expected = Join(
        {kFirstDirection, Passed({1, 1}), Taken({1, 1}, 9, 1, 1), Passed({0, 1}), PassedFrom(3)});
    EXPECT_TRUE(CompareTraces(expected, Parts(host).levels, "the level scan"));
    EXPECT_EQ(host.memory[10], 9) << "8 at (0, +1) no longer competes";
}

TEST_F(TurnTest, LevelScanStartsFromThePositionReachedByAnEncounter) {
    RecordingHost host;  // steps applied at once
    host.SetOccupant(1, 0, "Other");
    host.levels[{2, 0}] = 9;  // (+1, 0) after the step toward the occupant
    const Trace expected = Join({kFirstDirection, Taken({1, 0}, 9, 2, 0), PassedFrom(1)});
    EXPECT_TRUE(CompareTraces(expected, Parts(host).levels, "the level scan from (1, 0)"));
    EXPECT_EQ(host.x, 2) << "and the final step heads there";
}

TEST_F(TurnTest, OneForeignOccupantThenWandering) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetOccupant(1, 0, "Other");
    const TurnParts parts = Parts(host);
    EXPECT_EQ(Count(parts.neighbours, kSlotAttack), 1u);
    EXPECT_TRUE(CompareTraces(Wander(0, 8), parts.fallback, "the fallback"));
    EXPECT_EQ(host.memory[7], 0);
    EXPECT_EQ(host.memory[8], 8) << "the final target is the random point, not the occupant";
}

// --- The random source.

// One quiet turn; returns the wander target it stored.
std::pair<std::int32_t, std::int32_t> WanderTarget(RecordingHost& host, OrgRunFn run) {
    host.ClearCalls();
    EXPECT_FALSE(CallOrgRun(run, host.Organism()).failed);
    return {host.memory[7], host.memory[8]};
}

TEST_F(TurnTest, DrawsFollowTheSequenceFromLoad) {
    const std::pair<std::int32_t, std::int32_t> first[] = {{0, 8},   {220, 51}, {69, 171},
                                                           {81, 41}, {95, 108}, {20, 121}};
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    for (const auto& target : first) ASSERT_EQ(WanderTarget(host, run_), target);
    const std::vector<std::int32_t> draws = DrawSequence(200);
    for (std::size_t turn = std::size(first); turn < 100; ++turn) {
        const auto target = WanderTarget(host, run_);
        ASSERT_EQ(target, std::make_pair(draws[2 * turn], draws[2 * turn + 1])) << "turn " << turn;
    }
}

// The wander target of a turn after a first one (which drew (0, 8)) and
// something in between.
struct BetweenRow;
class WanderAfterTest : public PluginTest, public ::testing::WithParamInterface<BetweenRow> {
public:
    OrgRunFn Run() const { return run_; }
    void Reload() {
        library_.Unload();
        library_.Load();
        run_ = library_.Run();
    }
    // A turn that raises a failure at its first call that matches.
    void FailedTurn(bool (*at)(const Call& call)) {
        RecordingHost host;
        host.moves = MoveMode::kIgnore;
        host.SetOccupant(0, 0, "Other");
        std::optional<std::size_t> failAt;
        host.onCall = [&](RecordingHost& h, const Call& c, std::size_t index) {
            if (!failAt && at(c)) h.failAt = failAt = index;
        };
        const Outcome outcome = Turn(host);
        EXPECT_TRUE(SameFailure(outcome, host));
        EXPECT_TRUE(KeptHostRules(outcome, host));
        EXPECT_TRUE(failAt) << "no call to fail at";
    }
};

struct BetweenRow {
    const char* label;
    void (*between)(WanderAfterTest& test);
    std::pair<std::int32_t, std::int32_t> next;
    friend void PrintTo(const BetweenRow& row, std::ostream* out) { *out << row.label; }
};

TEST_P(WanderAfterTest, TargetAfterSomethingInBetween) {
    RecordingHost host;
    ASSERT_EQ(WanderTarget(host, run_), std::make_pair(0, 8));
    GetParam().between(*this);
    EXPECT_EQ(WanderTarget(host, run_), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WanderAfterTest,
    ::testing::Values(
        BetweenRow{"AnotherOrganismsTurn",
                   [](WanderAfterTest& test) {
                       RecordingHost other;
                       EXPECT_EQ(WanderTarget(other, test.Run()), std::make_pair(220, 51));
                   },
                   {69, 171}},
        BetweenRow{"ATurnThatStays",
                   [](WanderAfterTest& test) {
                       RecordingHost settled;
                       settled.SetLevel(1, 1, 9);
                       EXPECT_FALSE(CallOrgRun(test.Run(), settled.Organism()).failed);
                       EXPECT_TRUE(RandomTargetWrites(settled.Calls()).empty());
                   },
                   {220, 51}},
        BetweenRow{"NullOrganisms",
                   [](WanderAfterTest& test) {
                       for (int i = 0; i < 3; ++i)
                           EXPECT_FALSE(CallOrgRun(test.Run(), nullptr).failed);
                   },
                   {220, 51}},
        BetweenRow{"FailedTurnInTheNeighbourScan",
                   [](WanderAfterTest& test) {
                       test.FailedTurn([](const Call& c) { return c == Attack(); });
                   },
                   {220, 51}},
        BetweenRow{"FailedTurnAtTheSecondRandomWrite",
                   [](WanderAfterTest& test) {
                       test.FailedTurn([](const Call& c) {
                           return c.slot == kSlotSetMemory && c.a == 8 && c.b == 51;
                       });
                   },
                   {69, 171}},
        BetweenRow{"ReloadedLibrary", [](WanderAfterTest& test) { test.Reload(); }, {0, 8}}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace torvasin::test
