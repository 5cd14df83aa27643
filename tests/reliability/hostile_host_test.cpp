// Hosts that answer badly: garbage above a byte, names of a mebibyte, name
// buffers overwritten at the next call, steps that never happen or go too
// far, memory cells that lie, and a turn started from inside a host method.
// Whatever the host says, every turn keeps the rules of CheckTurnRules,
// checked against the answers actually given.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Draws.h"
#include "HeapUsage.h"
#include "HostRules.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

// The host's calls since its last ClearCalls, with the answers it gave and
// the call that raised, if any.
TurnRecord Recorded(const RecordingHost& host) {
    TurnRecord turn{host.Calls(), host.Answers(), std::nullopt};
    if (host.Raised() && host.failAt && *host.failAt < turn.calls.size())
        turn.failedAt = host.failAt;
    return turn;
}

class HostileHostTest : public PluginTest {
protected:
    // One turn that must end normally and keep the host's rules and the
    // turn's; the draws are followed from load on, since each test loads the
    // module afresh.
    TurnRecord CheckedTurn(RecordingHost& host) {
        host.ClearCalls();
        const Outcome outcome = Turn(host);
        EXPECT_FALSE(outcome.failed) << "the turn raised a failure";
        EXPECT_TRUE(KeptHostRules(outcome, host));
        TurnRecord turn = Recorded(host);
        EXPECT_EQ(CheckTurnRules(turn, &draws_), "");
        return turn;
    }

    DrawModel draws_;
};

// --- Byte results: only the low 8 bits count. The recording host sets
// bits above the byte of every gauge and level answer; CheckTurnRules holds
// the plug-in to the byte values, and each row checks that its case came up.
struct ByteCase {
    const char* label;
    void (*script)(RecordingHost& host);
    void (*check)(const Trace& calls);
    friend void PrintTo(const ByteCase& row, std::ostream* out) { *out << row.label; }
};

class ByteAnswerTest : public HostileHostTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(ByteAnswerTest, OnlyTheLowByteCounts) {
    RecordingHost host;
    host.x = -1000;
    host.moves = MoveMode::kIgnore;
    host.SetOccupant(1, 0, "Other");
    GetParam().script(host);
    for (int turn = 0; turn < 2; ++turn) GetParam().check(CheckedTurn(host).calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteAnswerTest,
    ::testing::Values(
        ByteCase{"GaugeC50",
                 [](RecordingHost& host) {
                     host.gaugeC = 50;
                     host.gaugeA = 255;
                 },
                 [](const Trace& calls) { EXPECT_EQ(Count(calls, kSlotGaugeA), 0u); }},
        ByteCase{"GaugeA50",
                 [](RecordingHost& host) {
                     host.gaugeC = 51;
                     host.gaugeA = 50;
                 },
                 [](const Trace& calls) {
                     EXPECT_EQ(Count(calls, kSlotGaugeA), 2u);
                     EXPECT_EQ(Count(calls, kSlotGatedAction), 0u);
                 }},
        ByteCase{"GaugeB255", [](RecordingHost& host) { host.gaugeB = 255; },
                 [](const Trace& calls) {
                     for (const Call& put : Only(calls, kSlotPutB)) EXPECT_EQ(put.a, 85);
                 }},
        ByteCase{"LevelsOf4", [](RecordingHost& host) { host.defaultLevel = 4; },
                 [](const Trace& calls) { EXPECT_EQ(RandomTargetWrites(calls).size(), 2u); }},
        ByteCase{"OwnCell255",
                 [](RecordingHost& host) {
                     host.defaultLevel = 254;
                     host.SetLevel(0, 0, 255);
                 },
                 [](const Trace& calls) {
                     const Trace opening = {call::GetCellLevel(1, 0), call::GetCellLevel(0, 0),
                                            call::GetCellLevel(1, 1)};
                     EXPECT_NE(
                         std::search(calls.begin(), calls.end(), opening.begin(), opening.end()),
                         calls.end())
                         << "direction 1 must lose against the own cell";
                 }},
        ByteCase{"MarkWithAZeroLowByte", [](RecordingHost& host) { host.mark = 0x100; },
                 [](const Trace& calls) { EXPECT_EQ(Count(calls, kSlotPutMark), 0u); }}),
    [](const auto& row) { return std::string(row.param.label); });

// --- Names of a mebibyte, compared byte for byte and released every turn.
constexpr std::size_t kMebibyte = std::size_t{1} << 20;

struct LongName {
    std::size_t length;
    char fill;
    char last;
    std::string Text() const {
        std::string text(length, fill);
        if (length > 0) text.back() = last;
        return text;
    }
};

struct LongNameCase {
    const char* label;
    LongName own;
    LongName occupant;
    std::size_t attacks;
    friend void PrintTo(const LongNameCase& row, std::ostream* out) { *out << row.label; }
};

class LongNameTest : public HostileHostTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTest, MebibyteNames) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetLevel(-1, 0, 9);
    host.name = GetParam().own.Text();
    host.SetOccupant(0, 0, GetParam().occupant.Text());
    host.SetOccupant(1, 1, GetParam().occupant.Text());
    CheckedTurn(host);  // the host's own buffers reach their size

    const std::int64_t before = LiveHeapBytes();
    for (int turn = 0; turn < 3; ++turn) {
        const Trace calls = CheckedTurn(host).calls;
        EXPECT_EQ(Count(calls, kSlotAttack), 2 * GetParam().attacks);
    }
    EXPECT_LT(LiveHeapBytes() - before, 4096) << "a name copy was kept";
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongNameTest,
    ::testing::Values(
        LongNameCase{"Same", {kMebibyte, 'n', 'n'}, {kMebibyte, 'n', 'n'}, 0},
        LongNameCase{"LastByteDiffers", {kMebibyte, 'n', 'n'}, {kMebibyte, 'n', 'N'}, 1},
        LongNameCase{"OneByteLonger", {kMebibyte, 'n', 'n'}, {kMebibyte + 1, 'n', 'n'}, 1},
        LongNameCase{"OneByteShorter", {kMebibyte, 'n', 'n'}, {kMebibyte - 1, 'n', 'n'}, 1},
        LongNameCase{"HighBytes", {kMebibyte, '\xe9', '\xe9'}, {kMebibyte, '\xe9', '\x89'}, 1},
        LongNameCase{"EmptyOwnName", {0, 'n', 'n'}, {kMebibyte, 'n', 'n'}, 1}),
    [](const auto& row) { return std::string(row.param.label); });

// --- The host overwrites a returned name with '#' at its next call and then
// reuses the same buffer for the next name. A name read after that call
// would be the poison or the other name: the outcome of each compare must
// follow the names as they were returned.
struct PoisonCase {
    const char* label;
    std::string own;
    std::string occupant;
    std::size_t attacks;
    friend void PrintTo(const PoisonCase& row, std::ostream* out) { *out << row.label; }
};

class PoisonedNameTest : public HostileHostTest,
                         public ::testing::WithParamInterface<PoisonCase> {};

TEST_P(PoisonedNameTest, NamesAreCopiedBeforeTheNextCall) {
    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.SetLevel(1, 1, 9);
    host.name = GetParam().own;
    for (const Cell& cell : {Cell{-1, -1}, Cell{0, 0}, Cell{1, 0}}) {
        host.SetOccupant(cell.first, cell.second, GetParam().occupant);
    }
    EXPECT_EQ(Count(CheckedTurn(host).calls, kSlotAttack), 3 * GetParam().attacks);
}

INSTANTIATE_TEST_SUITE_P(Names, PoisonedNameTest,
                         ::testing::Values(PoisonCase{"ForeignAgainstThePoison", "####", "abcd", 1},
                                           PoisonCase{"SameName", "abcd", "abcd", 0},
                                           PoisonCase{"LongForeignAgainstThePoison",
                                                      std::string(200, '#'), std::string(200, 'z'),
                                                      1},
                                           PoisonCase{"PoisonAsOccupant", "abcd", "####", 1}),
                         [](const auto& row) { return std::string(row.param.label); });

// --- Steps the host ignores, applies only after the turn, or overshoots by
// two cells. No test waits for a step to show or moves twice for it; each
// Move follows from the position and target as answered.
struct StepCase {
    const char* label;
    MoveMode moves;
    std::int32_t overshoot;  // extra cells added to every step taken at once
    friend void PrintTo(const StepCase& row, std::ostream* out) { *out << row.label; }
};

class StepTest : public HostileHostTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTest, SteeringFollowsTheAnswers) {
    RecordingHost host;
    const std::int32_t overshoot = GetParam().overshoot;
    host.onCall = [overshoot](RecordingHost& self, const Call& call, std::size_t) {
        if (call.slot != kSlotMove || overshoot == 0) return;
        if (call.a == kOrgRaiseX) self.x = Wrapped(self.x, overshoot);
        if (call.a == kOrgLowerX) self.x = Wrapped(self.x, -overshoot);
        if (call.a == kOrgRaiseY) self.y = Wrapped(self.y, overshoot);
        if (call.a == kOrgLowerY) self.y = Wrapped(self.y, -overshoot);
    };
    host.moves = GetParam().moves;
    host.x = 100;
    host.y = 100;
    host.SetOccupant(1, 0, "Other");
    host.SetOccupant(0, -1, "Other");
    std::size_t moves = 0;
    for (int turn = 0; turn < 6; ++turn) moves += Count(CheckedTurn(host).calls, kSlotMove);
    EXPECT_GT(moves, 0u) << "the case must make the organism steer";
}

INSTANTIATE_TEST_SUITE_P(Hosts, StepTest,
                         ::testing::Values(StepCase{"Ignored", MoveMode::kIgnore, 0},
                                           StepCase{"AppliedLater", MoveMode::kLater, 0},
                                           StepCase{"Overshooting", MoveMode::kAtOnce, 2}),
                         [](const auto& row) { return std::string(row.param.label); });

// --- Memory cells that answer something other than what was stored. The
// plug-in keeps no copy of a cell: every test acts on the answer it got,
// compared as a signed word.
struct LieCase {
    const char* label;
    std::int32_t (*lie)(std::int32_t cell, std::size_t index);
    friend void PrintTo(const LieCase& row, std::ostream* out) { *out << row.label; }
};

class LyingMemoryTest : public HostileHostTest, public ::testing::WithParamInterface<LieCase> {};

TEST_P(LyingMemoryTest, EveryReadIsActedOnAsAnswered) {
    RecordingHost host;
    const auto lie = GetParam().lie;
    host.onCall = [lie](RecordingHost& self, const Call& call, std::size_t index) {
        if (call.slot == kSlotGetMemory) self.memory[call.a] = lie(call.a, index);
    };
    host.SetOccupant(-1, 1, "Other");
    host.SetLevel(1, -1, 3);
    host.SetLevel(0, 1, 5);
    for (int turn = 0; turn < 4; ++turn) CheckedTurn(host);
}

INSTANTIATE_TEST_SUITE_P(
    Lies, LyingMemoryTest,
    ::testing::Values(
        LieCase{"Lowest", [](std::int32_t, std::size_t) { return INT32_MIN; }},
        LieCase{"Highest", [](std::int32_t, std::size_t) { return INT32_MAX; }},
        LieCase{"Forgetful", [](std::int32_t, std::size_t) { return 0; }},
        LieCase{"BestLevel4", [](std::int32_t cell, std::size_t) { return cell == 10 ? 4 : -3; }},
        LieCase{"BestLevel5", [](std::int32_t cell, std::size_t) { return cell == 10 ? 5 : 1000; }},
        LieCase{"DifferentEachRead",
                [](std::int32_t, std::size_t index) {
                    return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) *
                                                     2654435761u);
                }}),
    [](const auto& row) { return std::string(row.param.label); });

// --- OrgRun called again from inside a host method: the inner call runs a
// whole turn of its own organism; the two share nothing but the seed, whose
// draws interleave. The outer turn holds an occupant copy when the inner one
// starts, and the inner turn ends with an empty occupant copy of its own.
struct NestCase {
    const char* label;
    // Whether the outer host starts the inner turn at this call.
    bool (*at)(const RecordingHost& outer, const Call& call, std::size_t index);
    std::optional<std::size_t> innerFailAt;
    std::vector<std::size_t> outerDraws;  // positions in the sequence
    std::vector<std::size_t> innerDraws;
    friend void PrintTo(const NestCase& row, std::ostream* out) { *out << row.label; }
};

class NestedTurnTest : public HostileHostTest, public ::testing::WithParamInterface<NestCase> {};

TEST_P(NestedTurnTest, InnerTurnSharesOnlyTheSeed) {
    const NestCase& row = GetParam();
    RecordingHost outer;
    RecordingHost inner;
    inner.name = "Epsilon";
    inner.SetOccupant(-1, -1, "Zeta");
    inner.failAt = row.innerFailAt;

    bool started = false;
    Outcome innerOutcome;
    outer.onCall = [&](RecordingHost& self, const Call& call, std::size_t index) {
        if (started || !row.at(self, call, index)) return;
        started = true;
        innerOutcome = CallOrgRun(run_, inner.Organism());
    };
    outer.name = "Gamma";
    outer.SetOccupant(0, -1, "Gamma");
    outer.SetOccupant(0, 1, "Delta");

    const Outcome outcome = Turn(outer);
    ASSERT_TRUE(started);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(KeptHostRules(outcome, outer));
    EXPECT_EQ(inner.References(), 1);
    EXPECT_TRUE(inner.UnexpectedSlots().empty());
    if (row.innerFailAt) {
        EXPECT_TRUE(SameFailure(innerOutcome, inner));
    } else {
        EXPECT_FALSE(innerOutcome.failed);
    }

    const TurnRecord outerTurn = Recorded(outer);
    const TurnRecord innerTurn = Recorded(inner);
    EXPECT_EQ(CheckTurnRules(outerTurn, nullptr), "") << "the outer turn";
    EXPECT_EQ(CheckTurnRules(innerTurn, nullptr), "") << "the inner turn";
    EXPECT_EQ(Count(outerTurn.calls, kSlotAttack), 1u);

    const std::vector<std::int32_t> sequence = DrawSequence(4);
    std::vector<std::int32_t> outerExpected;
    std::vector<std::int32_t> innerExpected;
    for (const std::size_t at : row.outerDraws) outerExpected.push_back(sequence[at]);
    for (const std::size_t at : row.innerDraws) innerExpected.push_back(sequence[at]);
    EXPECT_EQ(WanderValues(outerTurn.calls), outerExpected);
    EXPECT_EQ(WanderValues(innerTurn.calls), innerExpected);
}

bool AtFirstGetName(const RecordingHost&, const Call& call, std::size_t) {
    return call.slot == kSlotGetName;
}
bool AtRandomX(const RecordingHost& outer, const Call& call, std::size_t index) {
    return call.slot == kSlotSetMemory && call.a == 7 && index > 0 &&
           outer.Calls()[index - 1] == call::GetMemory(10);
}
bool AtFirstAttack(const RecordingHost&, const Call& call, std::size_t) {
    return call.slot == kSlotAttack;
}

INSTANTIATE_TEST_SUITE_P(
    Points, NestedTurnTest,
    ::testing::Values(NestCase{"InsideGetName", &AtFirstGetName, std::nullopt, {2, 3}, {0, 1}},
                      NestCase{"BetweenTheTwoDraws", &AtRandomX, std::nullopt, {0, 3}, {1, 2}},
                      NestCase{"InnerTurnFails", &AtFirstAttack, 20, {0, 1}, {}}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace torvasin::test
