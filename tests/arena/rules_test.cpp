// The arena's rules on small hand-made worlds, through the interface that
// the plug-in calls.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "OrganismTables.h"
#include "adapter/OrganismTable.h"
#include "world/World.h"

namespace torvasin::arena {
namespace {

// The index of an organism just added.
std::size_t IndexOf(const OrganismState& organism) {
    // The state keeps its index signed, so that it compares with OccupantAt, which answers -1 for
    // a free cell. World::At and Interface are called with an unsigned one.
    return static_cast<std::size_t>(organism.index);
}

// Kinds are plain numbers. Some worlds below also use 2, written out, which KindName calls Jade.
// Such worlds are built with a third argument above 2, the number of kinds.
constexpr int kAmber = 0;
constexpr int kCobalt = 1;

// The plug-in reads the same three values as GaugeA, GaugeB and GaugeC, in this order.
Gauges WithGauges(std::uint8_t health, std::uint8_t energy, std::uint8_t charge) {
    return {health, energy, charge};
}

// Building a std::string from a null pointer is undefined, so null becomes a word of its own. The
// checks then compare text, not addresses, and a failed one prints something readable.
std::string NameOrNull(const char* name) { return name == nullptr ? "null" : name; }

// --- Move

struct MoveCase {
    // The label becomes part of the test's name, so it may hold only letters, digits and
    // underscores, and must be unique within the suite.
    const char* label;
    Point start;
    // A plain integer, so that rows can also pass values such as 4 and -1 that are none of the
    // four directions.
    std::int32_t direction;
    std::int32_t steps;
    std::uint8_t energy;
    // Also tells how many steps the row expects to be taken, since a move runs along one axis.
    Point expected;
    // GoogleTest finds this by argument-dependent lookup. Without it a failing row would be
    // printed as raw bytes.
    friend void PrintTo(const MoveCase& row, std::ostream* out) { *out << row.label; }
};

// A 4x3 grid with a Cobalt on (1, 0):
//   . C . .
//   . . . .
//   . . . .
class MoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveTest, StepsWhileTheCellIsInsideFreeAndPaidFor) {
    const MoveCase& row = GetParam();
    World world(4, 3, 2);
    OrganismTables tables(world);
    // Added first, so the Cobalt has index 0 and the mover index 1. The last check relies on that.
    world.Add(kCobalt, 1, 0);
    const std::size_t mover =
        IndexOf(world.Add(kAmber, row.start.x, row.start.y, WithGauges(100, row.energy, 0)));
    IOrganism& organism = *tables.Interface(mover);

    organism.Move(row.direction, row.steps);

    // Start and end differ on one axis at most, so the sum of both distances is the number of
    // steps really taken, not the number asked for. StepsStopAtTheEdge asks for 5 and gets |3 - 0|
    // + |2 - 2| = 3.
    const std::int64_t steps =
        std::abs(row.expected.x - row.start.x) + std::abs(row.expected.y - row.start.y);
    EXPECT_EQ(organism.GetX(), row.expected.x);
    EXPECT_EQ(organism.GetY(), row.expected.y);
    EXPECT_EQ(world.At(mover).moves, steps);
    // A blocked step costs nothing: StepsStopAtTheEdge ends with 100 - 3 = 97, LeftEdge with 100.
    // EnergyForTwoOfThree spends its 2 and ends with 0.
    EXPECT_EQ(organism.GaugeB(), row.energy - steps) << "one energy per step";
    EXPECT_EQ(world.OccupantAt(row.expected.x, row.expected.y), world.At(mover).index);
    // After a move of no steps, start and end are the same cell, which the mover still holds.
    if (steps > 0) {
        EXPECT_EQ(world.OccupantAt(row.start.x, row.start.y), -1);
    }
    EXPECT_EQ(world.OccupantAt(1, 0), 0) << "the Cobalt stays where it is";
}

// Y grows downwards, so kOrgLowerY leads to the top edge. A long move is taken cell by cell and
// ends at the first step that can't be made: from (3, 0) toward lower X, (2, 0) is free and (1, 0)
// holds the Cobalt, so one of three steps is taken. Counts of zero or less and unknown directions
// leave everything as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTest,
    ::testing::Values(MoveCase{"RaiseX", {0, 1}, kOrgRaiseX, 1, 100, {1, 1}},
                      MoveCase{"LowerX", {2, 1}, kOrgLowerX, 1, 100, {1, 1}},
                      MoveCase{"RaiseY", {2, 1}, kOrgRaiseY, 1, 100, {2, 2}},
                      MoveCase{"LowerY", {2, 1}, kOrgLowerY, 1, 100, {2, 0}},
                      MoveCase{"LeftEdge", {0, 1}, kOrgLowerX, 1, 100, {0, 1}},
                      MoveCase{"RightEdge", {3, 1}, kOrgRaiseX, 1, 100, {3, 1}},
                      MoveCase{"TopEdge", {2, 0}, kOrgLowerY, 1, 100, {2, 0}},
                      MoveCase{"BottomEdge", {2, 2}, kOrgRaiseY, 1, 100, {2, 2}},
                      MoveCase{"OccupantAbove", {1, 1}, kOrgLowerY, 1, 100, {1, 1}},
                      MoveCase{"OccupantBeside", {0, 0}, kOrgRaiseX, 1, 100, {0, 0}},
                      MoveCase{"ThreeSteps", {0, 2}, kOrgRaiseX, 3, 100, {3, 2}},
                      MoveCase{"StepsStopAtTheEdge", {0, 2}, kOrgRaiseX, 5, 100, {3, 2}},
                      MoveCase{"StepsStopAtAnOccupant", {3, 0}, kOrgLowerX, 3, 100, {2, 0}},
                      MoveCase{
                          "MostStepsStopAtTheEdge", {0, 2}, kOrgRaiseX, INT32_MAX, 100, {3, 2}},
                      MoveCase{"NoSteps", {0, 2}, kOrgRaiseX, 0, 100, {0, 2}},
                      MoveCase{"NegativeSteps", {0, 2}, kOrgRaiseX, -1, 100, {0, 2}},
                      MoveCase{"UnknownDirection", {1, 1}, 4, 1, 100, {1, 1}},
                      MoveCase{"NegativeDirection", {1, 1}, -1, 1, 100, {1, 1}},
                      MoveCase{"NoEnergy", {1, 1}, kOrgRaiseX, 1, 0, {1, 1}},
                      MoveCase{"EnergyForTwoOfThree", {0, 2}, kOrgRaiseX, 3, 2, {2, 2}}),
    [](const auto& row) { return std::string(row.param.label); });

// The longest move on a grid whose sides differ crosses the longer side.
TEST(MoveTest, ALongMoveCrossesTheLongerSide) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        std::int32_t direction;
        Point expected;
    };
    // Both orientations are needed: a step count capped by the shorter side, or by the width
    // alone, would stop one of them before its fifth step. No gauges are given, so the starting
    // energy has to cover those five steps.
    for (const Case row : {Case{6, 3, kOrgRaiseX, {5, 0}}, Case{3, 6, kOrgRaiseY, {0, 5}}}) {
        World world(row.width, row.height, 2);
        OrganismTables tables(world);
        IOrganism& organism = *tables.Interface(IndexOf(world.Add(kAmber, 0, 0)));
        organism.Move(row.direction, INT32_MAX);
        EXPECT_EQ(organism.GetX(), row.expected.x) << row.width << "x" << row.height;
        EXPECT_EQ(organism.GetY(), row.expected.y) << row.width << "x" << row.height;
    }
}

// Nothing runs between the calls, neither a tick nor an upkeep, so a Move has to update the
// occupants before it returns.
TEST(MoveTest, TheOldCellIsFreeForOthersAtOnce) {
    World world(3, 1, 2);
    OrganismTables tables(world);
    IOrganism& first = *tables.Interface(IndexOf(world.Add(kAmber, 1, 0)));
    IOrganism& second = *tables.Interface(IndexOf(world.Add(kCobalt, 0, 0)));
    second.Move(kOrgRaiseX, 1);
    EXPECT_EQ(second.GetX(), 0) << "blocked while the Amber is there";
    first.Move(kOrgRaiseX, 1);
    second.Move(kOrgRaiseX, 1);
    EXPECT_EQ(first.GetX(), 2);
    EXPECT_EQ(second.GetX(), 1);
    // The offsets count from the Cobalt's new cell (1, 0): +1 is (2, 0), where the Amber went, and
    // -1 is (0, 0), which the Cobalt itself has just left.
    EXPECT_EQ(NameOrNull(second.GetCellOccupant(1, 0)), "Amber");
    EXPECT_EQ(NameOrNull(second.GetCellOccupant(-1, 0)), "null");
}

// --- What the plug-in reads

// A 3x3 grid, level 10 * x + y + 1 on each cell, Amber on (0, 0), Cobalt on
// (1, 1), Jade on (2, 2).
class ReadingTest : public ::testing::Test {
protected:
    // The organisms are added so that index, kind, x and y are all the same number for each. The
    // tests use this to look one up by its kind and to expect its position.
    ReadingTest() {
        for (std::int32_t x = 0; x < 3; ++x) {
            for (std::int32_t y = 0; y < 3; ++y) {
                // X and y weigh differently, so swapped coordinates show: (1, 0) holds 11 and (0,
                // 1) holds 2. The + 1 keeps 0 off the grid, which leaves 0 to mean a cell outside.
                world.SetLevel(x, y, static_cast<std::uint8_t>(10 * x + y + 1));
            }
        }
        // Three different values, so that a gauge read in place of another is noticed.
        world.Add(kAmber, 0, 0, WithGauges(11, 22, 33));
        world.Add(kCobalt, 1, 1);
        world.Add(2, 2, 2);
    }
    // Members are built in the order of their declaration and tables takes world, so world must
    // stay first. Both are ready before the constructor's body adds the organisms.
    World world{3, 3, 3};
    OrganismTables tables{world};
};

TEST_F(ReadingTest, LevelsAndOccupantsAroundTheOrganism) {
    struct Expected {
        std::int32_t dx;
        std::int32_t dy;
        std::uint8_t level;
        const char* occupant;
    };
    // The Amber stands on (0, 0), so its offsets equal grid coordinates. An empty cell and one
    // outside both have no occupant, and only the level tells them apart: 11 at (1, 0), 0 at (-1,
    // 0). The extreme offsets must be answered as outside too.
    const Expected table[] = {
        {0, 0, 1, "Amber"},        {1, 0, 11, "null"},
        {0, 1, 2, "null"},         {1, 1, 12, "Cobalt"},
        {2, 2, 23, "Jade"},        {2, 0, 21, "null"},
        {-1, 0, 0, "null"},        {0, -1, 0, "null"},
        {-1, -1, 0, "null"},       {3, 0, 0, "null"},
        {0, 3, 0, "null"},         {INT32_MAX, 0, 0, "null"},
        {0, INT32_MIN, 0, "null"}, {INT32_MIN, INT32_MAX, 0, "null"},
    };
    IOrganism& amber = *tables.Interface(0);
    for (const Expected& row : table) {
        EXPECT_EQ(amber.GetCellLevel(row.dx, row.dy), row.level) << row.dx << ", " << row.dy;
        EXPECT_EQ(NameOrNull(amber.GetCellOccupant(row.dx, row.dy)), row.occupant)
            << row.dx << ", " << row.dy;
    }
    // The offsets go from where the organism is now.
    IOrganism& jade = *tables.Interface(2);
    // From (2, 2) the offset (-1, -1) is the cell (1, 1), with level 10 * 1 + 1 + 1 = 12.
    EXPECT_EQ(jade.GetCellLevel(-1, -1), 12);
    EXPECT_EQ(NameOrNull(jade.GetCellOccupant(-1, -1)), "Cobalt");
    EXPECT_EQ(NameOrNull(jade.GetCellOccupant(-2, -2)), "Amber");
}

TEST_F(ReadingTest, NamesPositionGaugesAndTheStartingMark) {
    const char* const names[] = {"Amber", "Cobalt", "Jade"};
    // One number serves as index, name position, x and y, because of the order in which the
    // fixture adds its organisms.
    for (std::size_t i = 0; i < 3; ++i) {
        IOrganism& organism = *tables.Interface(i);
        EXPECT_EQ(NameOrNull(organism.GetName()), names[i]);
        EXPECT_EQ(organism.GetX(), static_cast<std::int32_t>(i));
        EXPECT_EQ(organism.GetY(), static_cast<std::int32_t>(i));
        EXPECT_EQ(organism.GetMark(), 0);
    }
    IOrganism& amber = *tables.Interface(0);
    EXPECT_EQ(amber.GaugeA(), 11);
    EXPECT_EQ(amber.GaugeB(), 22);
    EXPECT_EQ(amber.GaugeC(), 33);
    // Only the pointer is kept here. The text is read in the last check, after another name has
    // been asked for and the organism has moved, so it must not live in a buffer that later calls
    // reuse.
    const char* name = amber.GetName();
    amber.GetCellOccupant(1, 1);
    amber.Move(kOrgRaiseX, 1);
    EXPECT_EQ(std::string(name), "Amber") << "a name stays valid after later calls";
}

TEST_F(ReadingTest, ValuesHandedOverAndMemoryCells) {
    IOrganism& amber = *tables.Interface(0);
    IOrganism& cobalt = *tables.Interface(1);
    // A reference into the world, taken before the Put calls, so the checks below read what those
    // calls wrote.
    const OrganismState& state = world.At(0);
    amber.PutA(200);
    amber.PutB(85);
    amber.PutC(77);
    // Each part goes in as a wider integer and is stored as a byte: 12 fits, 300 becomes 255 and
    // -5 becomes 0. Plain narrowing would give 44 and 251 for the last two.
    amber.PutTriple(12, 300, -5);
    amber.PutMark(212);
    EXPECT_EQ(state.glow, 200);
    EXPECT_EQ(state.size, 85);
    EXPECT_EQ(state.shield, 77);
    EXPECT_EQ(state.colour.red, 12);
    EXPECT_EQ(state.colour.green, 255) << "clamped to a byte";
    EXPECT_EQ(state.colour.blue, 0) << "clamped to a byte";
    EXPECT_EQ(amber.GetMark(), 212);
    EXPECT_EQ(cobalt.GetMark(), 0);

    // Each cell gets a value of its own, and all but cell 0 get a negative one, so mixed-up cells
    // and a lost sign both show.
    for (std::int32_t cell = 0; cell < kMemoryCells; ++cell) amber.SetMemory(cell, cell * -7);
    // These writes come after the loop on purpose. If one were clamped or wrapped into a real
    // cell, a 5 would turn up in the reading below, where only multiples of 7 are expected.
    amber.SetMemory(kMemoryCells, 5);
    amber.SetMemory(-1, 5);
    for (std::int32_t cell = 0; cell < kMemoryCells; ++cell) {
        EXPECT_EQ(amber.GetMemory(cell), cell * -7) << cell;
        EXPECT_EQ(cobalt.GetMemory(cell), 0) << "each organism has cells of its own";
    }
    EXPECT_EQ(amber.GetMemory(kMemoryCells), 0);
    EXPECT_EQ(amber.GetMemory(-1), 0);
    EXPECT_EQ(amber.GetMemory(INT32_MIN), 0);
}

TEST_F(ReadingTest, ReferencesAndQueryInterface) {
    IOrganism& amber = *tables.Interface(0);
    // The count starts at 1, the arena's own reference, and both calls answer with the count after
    // their change. The pairs must balance, so that the arena's reference is what remains.
    EXPECT_EQ(amber.AddRef(), 2u);
    EXPECT_EQ(amber.AddRef(), 3u);
    EXPECT_EQ(amber.Release(), 2u);
    EXPECT_EQ(amber.Release(), 1u);
    // Set to something other than null first, so that the next call can be seen to clear it.
    void* object = &amber;
    // The answer is a signed 32-bit number with its top bit set, hence the cast before comparing
    // it with an unsigned literal.
    EXPECT_EQ(static_cast<std::uint32_t>(amber.QueryInterface(nullptr, &object)), 0x80004002u);
    EXPECT_EQ(object, nullptr);
    // With no place to store a result the call must still refuse, and must not write through the
    // null pointer.
    EXPECT_EQ(amber.QueryInterface(nullptr, nullptr), static_cast<std::int32_t>(0x80004002u));
}

// --- Attack

struct AttackCase {
    const char* label;
    std::uint8_t charge;  // the attacker's
    std::uint8_t shield;  // the target's, from its last PutC
    std::uint8_t health;  // the target's
    // 0 also means that the target dies and leaves its cell.
    std::uint8_t expectedHealth;
    friend void PrintTo(const AttackCase& row, std::ostream* out) { *out << row.label; }
};

class AttackTest : public ::testing::TestWithParam<AttackCase> {};

// damage = max(1, 4 + charge / 16 - shield / 32)
TEST_P(AttackTest, DamageAndDeath) {
    const AttackCase& row = GetParam();
    World world(3, 3, 2);
    OrganismTables tables(world);
    // The attacker gets index 0 and the target index 1. They are the only two organisms, so the
    // scan can strike nothing else.
    const std::size_t attacker = IndexOf(world.Add(kAmber, 1, 1, WithGauges(100, 100, row.charge)));
    const std::size_t target = IndexOf(world.Add(kCobalt, 2, 1, WithGauges(row.health, 100, 0)));
    (*tables.Interface(target)).PutC(row.shield);

    (*tables.Interface(attacker)).Attack();

    EXPECT_EQ(world.At(target).health, row.expectedHealth);
    EXPECT_EQ(world.At(attacker).attacks, 1);
    EXPECT_EQ(world.At(attacker).hits, 1);
    // The index of the target stays recorded even when the blow killed it, and its state can still
    // be read through At.
    EXPECT_EQ(world.At(attacker).lastTarget, world.At(target).index);
    const bool dead = row.expectedHealth == 0;
    EXPECT_EQ(world.At(target).alive, !dead);
    // Death frees the cell at once, within the attack itself, and the attacker's own view below
    // has to agree.
    EXPECT_EQ(world.OccupantAt(2, 1), dead ? -1 : world.At(target).index);
    EXPECT_EQ(NameOrNull((*tables.Interface(attacker)).GetCellOccupant(1, 0)),
              dead ? "null" : "Cobalt");
}

// Both divisions drop the remainder. Charge 255 gives 4 + 15 = 19, so 100 falls to 81. Charge 64
// against shield 255 gives 4 + 4 - 7 = 1, while shield 31 takes off 31 / 32 = 0. Charge 0 against
// shield 255 gives -3, which is raised to 1. Health 5 less 19 stops at 0 and does not wrap around
// as a byte.
INSTANTIATE_TEST_SUITE_P(Cases, AttackTest,
                         ::testing::Values(AttackCase{"NoCharge", 0, 0, 100, 96},
                                           AttackCase{"Charge64", 64, 0, 100, 92},
                                           AttackCase{"Charge255", 255, 0, 100, 81},
                                           AttackCase{"ShieldTakesSeven", 64, 255, 100, 99},
                                           AttackCase{"ShieldBelow32TakesNothing", 64, 31, 100, 92},
                                           AttackCase{"AtLeastOne", 0, 255, 100, 99},
                                           AttackCase{"ExactlyToZero", 64, 0, 8, 0},
                                           AttackCase{"PastZero", 255, 0, 5, 0}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(AttackTest, StrikesTheFirstNeighbourOfAnotherKindInScanOrder) {
    // Amber in the middle; a friend at (-1, -1), foreigners at (+1, 0) and
    // (0, -1): the order (-1, -1), (-1, 0), (-1, +1), (0, -1), ... reaches
    // (0, -1) first.
    World world(3, 3, 3);
    OrganismTables tables(world);
    IOrganism& attacker =
        *tables.Interface(IndexOf(world.Add(kAmber, 1, 1, WithGauges(100, 100, 64))));
    // From here on the indices are 1 for the friend, 2 for the Cobalt and 3 for kind 2. The Cobalt
    // comes before the one that should be struck, so choosing by index instead of by scan order
    // would hit the wrong one.
    world.Add(kAmber, 0, 0);
    world.Add(kCobalt, 2, 1);
    world.Add(2, 1, 0);
    attacker.Attack();
    EXPECT_EQ(world.At(1).health, 100) << "a friend is never struck";
    EXPECT_EQ(world.At(2).health, 100);
    // Charge 64 against no shield does 4 + 64 / 16 = 8.
    EXPECT_EQ(world.At(3).health, 92);
}

TEST(AttackTest, WithoutANeighbourOfAnotherKindItMisses) {
    World world(3, 3, 2);
    OrganismTables tables(world);
    // In the corner most of the scanned offsets lie outside the grid, and they have to be passed
    // over like empty cells.
    const std::size_t attacker = IndexOf(world.Add(kAmber, 0, 0));
    world.Add(kAmber, 1, 0);
    world.Add(kCobalt, 2, 2);  // two cells away
    (*tables.Interface(attacker)).Attack();
    // A miss still counts as an attack, but not as a hit, and leaves no target recorded.
    EXPECT_EQ(world.At(attacker).attacks, 1);
    EXPECT_EQ(world.At(attacker).hits, 0);
    EXPECT_EQ(world.At(attacker).lastTarget, -1);
    EXPECT_EQ(world.At(2).health, 100);
}

// --- GatedAction and upkeep

TEST(GatedActionTest, HealsAndSpendsCharge) {
    struct Case {
        std::uint8_t health, charge, expectedHealth, expectedCharge;
    };
    // Health gains 8 and stops at 255, and charge loses 16 and stops at 0: 250 + 8 = 258 becomes
    // 255, 10 - 16 becomes 0. The arena does not ask for the full price, so a charge of 10 still
    // heals. The last row shows that an organism added with health 0 can act.
    for (const Case row : {Case{100, 100, 108, 84}, Case{250, 10, 255, 0}, Case{255, 16, 255, 0},
                           Case{0, 17, 8, 1}}) {
        World world(1, 1, 2);
        OrganismTables tables(world);
        const std::size_t organism =
            IndexOf(world.Add(kAmber, 0, 0, WithGauges(row.health, 100, row.charge)));
        (*tables.Interface(organism)).GatedAction();
        // A std::uint8_t would be streamed as a character, so it is widened to print as a number.
        EXPECT_EQ(world.At(organism).health, row.expectedHealth) << int{row.health};
        EXPECT_EQ(world.At(organism).charge, row.expectedCharge) << int{row.charge};
        EXPECT_EQ(world.At(organism).gated, 1);
    }
}

TEST(UpkeepTest, FeedsOnTheOwnCellAndRecharges) {
    struct Case {
        std::uint8_t level, energy, charge, expectedEnergy, expectedCharge;
    };
    // Energy gains level / 32 without the remainder and charge gains 4, both capped at 255. Level
    // 31 feeds 0, level 32 feeds 1 and level 255 feeds 7. In the last row 250 + 7 and 253 + 4 both
    // come to 257 and stop at 255.
    for (const Case row :
         {Case{0, 100, 0, 100, 4}, Case{31, 100, 0, 100, 4}, Case{32, 100, 0, 101, 4},
          Case{255, 0, 100, 7, 104}, Case{255, 250, 253, 255, 255}}) {
        World world(1, 1, 2);
        world.SetLevel(0, 0, row.level);
        const std::size_t organism =
            IndexOf(world.Add(kAmber, 0, 0, WithGauges(100, row.energy, row.charge)));
        // Called directly, so the organism takes no turn and nothing else changes its gauges.
        world.Upkeep(world.At(organism));
        EXPECT_EQ(world.At(organism).energy, row.expectedEnergy) << int{row.level};
        EXPECT_EQ(world.At(organism).charge, row.expectedCharge) << int{row.level};
    }
}

// --- The cells

TEST(CellTest, LevelOccupantAndKindLiveSideBySide) {
    // Every kind, indices past 16 bits, levels at both ends: each cell
    // answers all three apart, before and after its organism leaves.
    constexpr std::int32_t kSide = 300;
    World world(kSide, kSide, 4);
    for (std::int32_t y = 0; y < kSide; ++y) {
        for (std::int32_t x = 0; x < kSide; ++x) {
            // Even columns are full at 255, and the odd ones run through the byte's range, with 0
            // at (255, 1) for example. A level that spilled into the occupant or the kind, or the
            // reverse, would then show.
            world.SetLevel(x, y, static_cast<std::uint8_t>(x % 2 == 0 ? 255 : (x + y) % 256));
        }
    }
    constexpr std::int32_t kCount = 70000;
    // Filled row by row, so index = y * 300 + x, and the checks below work out the cell from the
    // index alone.
    for (std::int32_t i = 0; i < kCount; ++i) world.Add(i % 4, i % kSide, i / kSide);
    OrganismTables tables(world);
    // The first four cover each kind. The ones around 65536 cross the 16-bit border: cut to 16
    // bits, 65536 would read as 0, and its kind would not reveal that, since both are multiples of
    // 4.
    for (const std::int32_t index : {0, 1, 2, 3, 65535, 65536, 65537, 69998, kCount - 1}) {
        const std::int32_t x = index % kSide;
        const std::int32_t y = index / kSide;
        const auto level = static_cast<std::uint8_t>(x % 2 == 0 ? 255 : (x + y) % 256);
        EXPECT_EQ(world.OccupantAt(x, y), index);
        EXPECT_STREQ(world.OccupantName(x, y), KindName(index % 4)) << index;
        EXPECT_EQ(world.Level(x, y), level) << index;
        IOrganism& organism = *tables.Interface(static_cast<std::size_t>(index));
        EXPECT_EQ(organism.GetCellLevel(0, 0), level) << index;
        EXPECT_STREQ(organism.GetCellOccupant(0, 0), KindName(index % 4)) << index;
    }
    // The last one steps down onto a free cell: the old cell keeps its level
    // and is free, the new one holds it with its own level.
    const std::int32_t x = (kCount - 1) % kSide;
    const std::int32_t y = (kCount - 1) / kSide;
    // The last index, 69999, stands on (99, 233), and the cell below it would belong to index
    // 70299, which was never added. The step needs that cell free, so the test stops here if it
    // isn't.
    ASSERT_EQ(world.OccupantAt(x, y + 1), -1);
    // Read before the move. The two levels differ, 76 above and 77 below, so a level carried along
    // with the organism would be noticed.
    const std::uint8_t below = world.Level(x, y + 1);
    world.Move(world.At(kCount - 1), kOrgRaiseY, 1);
    EXPECT_EQ(world.OccupantAt(x, y), -1);
    EXPECT_EQ(world.OccupantName(x, y), nullptr);
    EXPECT_EQ(world.Level(x, y), static_cast<std::uint8_t>(x % 2 == 0 ? 255 : (x + y) % 256));
    EXPECT_EQ(world.OccupantAt(x, y + 1), kCount - 1);
    EXPECT_STREQ(world.OccupantName(x, y + 1), KindName((kCount - 1) % 4));
    EXPECT_EQ(world.Level(x, y + 1), below);
}

// The cell word holds the index of the last organism a world takes, and
// refuses one more, whose index it could not hold. (Some 700 MB of
// organisms.)
TEST(CellTest, TheLastOrganismAWorldTakesHoldsItsCell) {
    constexpr std::int32_t kSide = 2048;
    // At least one cell must stay free after the last organism, so that the extra Add is refused
    // for its index and not for want of a cell.
    static_assert(std::int64_t{kSide} * kSide > World::kOccupantLimit);
    World world(kSide, kSide, 2);
    for (std::size_t i = 0; i < World::kOccupantLimit; ++i) {
        world.Add(static_cast<int>(i % 2), static_cast<std::int32_t>(i % kSide),
                  static_cast<std::int32_t>(i / kSide));
    }
    const auto last = static_cast<std::int32_t>(World::kOccupantLimit - 1);
    const std::int32_t x = last % kSide;
    const std::int32_t y = last / kSide;
    EXPECT_EQ(world.OccupantAt(x, y), last);
    // Organism 0 stands on (0, 0), so the numbers are the same whether taken as coordinates or as
    // offsets from it.
    EXPECT_STREQ(world.OccupantSeenBy(world.At(0), x, y), KindName(last % 2));
    EXPECT_THROW(world.Add(kAmber, (last + 1) % kSide, (last + 1) / kSide), std::invalid_argument);
    // The refused Add must leave no trace: the count is unchanged and the cell it asked for is
    // still free.
    EXPECT_EQ(world.Count(), World::kOccupantLimit);
    EXPECT_EQ(world.OccupantAt((last + 1) % kSide, (last + 1) / kSide), -1);
}

// --- The generated world

TEST(GenerateTest, SameSeedSameWorldOtherSeedOtherWorld) {
    // The first four values are width, height, kinds and organisms per kind, so there are 3 * 20 =
    // 60 organisms. The fifth is the seed.
    const WorldSettings settings{40, 30, 3, 20, 99, true};
    const auto first = World::Generate(settings);
    const auto second = World::Generate(settings);
    WorldSettings other = settings;
    other.seed = 100;
    const auto third = World::Generate(other);

    int levelsDiffer = 0;
    for (std::int32_t y = 0; y < 30; ++y) {
        for (std::int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(first->Level(x, y), second->Level(x, y)) << x << ", " << y;
            ASSERT_EQ(first->OccupantAt(x, y), second->OccupantAt(x, y)) << x << ", " << y;
            // Counted instead of asserted, because two seeds may well agree on single cells. The
            // check at the end wants more than half of the 1200 cells to differ.
            if (first->Level(x, y) != third->Level(x, y)) ++levelsDiffer;
        }
    }
    ASSERT_EQ(first->Count(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(first->At(i).kind, second->At(i).kind);
        // Health and energy start at the same constants for every organism, as the next test
        // checks, so comparing them would say nothing about the seed.
        EXPECT_EQ(first->At(i).charge, second->At(i).charge);
    }
    EXPECT_GT(levelsDiffer, 600) << "another seed gives other levels";
}

TEST(GenerateTest, OrganismsPerKindOnDistinctCellsNumberedInRowOrder) {
    // The second and third worlds are exactly full, 9 organisms on 9 cells and 4 on 4, so
    // placement has to find every last free cell.
    for (const WorldSettings settings :
         {WorldSettings{50, 40, 2, 100, 1, true}, WorldSettings{3, 3, 3, 3, 7, true},
          WorldSettings{1, 4, 4, 1, 8, true}}) {
        const auto world = World::Generate(settings);
        ASSERT_EQ(world->Count(), static_cast<std::size_t>(settings.kinds * settings.perKind));
        std::vector<int> perKind(static_cast<std::size_t>(settings.kinds), 0);
        // One below the first cell, so that an organism on cell 0 passes the check.
        std::int64_t previousCell = -1;
        for (std::size_t i = 0; i < world->Count(); ++i) {
            const OrganismState& state = world->At(i);
            ++perKind[static_cast<std::size_t>(state.kind)];
            EXPECT_EQ(world->OccupantAt(state.x, state.y), static_cast<std::int32_t>(i));
            // The cell's number in row order: (3, 2) on a grid 50 wide is 2 * 50 + 3 = 103.
            // Numbers that strictly grow prove both the order and that no cell is used twice.
            const std::int64_t cell = std::int64_t{state.y} * settings.width + state.x;
            EXPECT_GT(cell, previousCell) << "numbered in row order";
            previousCell = cell;
            EXPECT_EQ(state.health, rules::kStartHealth);
            EXPECT_EQ(state.energy, rules::kStartEnergy);
        }
        for (const int count : perKind) EXPECT_EQ(count, settings.perKind);
    }
}

TEST(GenerateTest, LevelsChangeGentlyAndIncludeBarrenLand) {
    // Neighbouring cells mix the same lattice points with weights one
    // sixteenth apart: their mixes differ by at most 255 / 16, and the
    // stretch to 0..255 (255 / 159) makes that at most 26.
    const auto world = World::Generate({200, 200, 2, 10, 5, false});
    int barren = 0;
    int high = 0;
    for (std::int32_t y = 0; y < 200; ++y) {
        for (std::int32_t x = 0; x < 200; ++x) {
            const int level = world->Level(x, y);
            if (level == 0) ++barren;
            if (level > 128) ++high;
            // In the first column a cell is compared with itself, which gives 0. Looking only left
            // and up still covers every pair of neighbours once.
            const int left = x > 0 ? world->Level(x - 1, y) : level;
            const int above = y > 0 ? world->Level(x, y - 1) : level;
            ASSERT_LE(std::abs(level - left), 26) << x << ", " << y;
            ASSERT_LE(std::abs(level - above), 26) << x << ", " << y;
        }
    }
    // A flat world would pass the checks on gentle change, so both ends of the range have to occur
    // as well.
    EXPECT_GT(barren, 0);
    EXPECT_GT(high, 0);
}

}  // namespace
}  // namespace torvasin::arena
