// The trace comparison and the random fallback's writes, on traces made by
// hand: what they accept is what every test of a turn accepts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Host.h"
#include "HostCall.h"

namespace torvasin::test {
namespace {

using support::FirstDifference;
using support::RandomTargetWrites;
using support::TraceDifference;

// Feeds pairs of short traces to FirstDifference, TraceDifference and CompareTraces and checks
// that the index, the report text and the pass or fail agree. One table compares variants of this
// four-call turn with the turn itself, and a second checks which positions RandomTargetWrites
// picks out of a trace. The last test joins the two by comparing with ignoreRandomTargets set,
// where only the values at such positions may differ. No turn is played, and the shared turn is
// const, so the tests can run in any order.
const Trace kTurn = {call::AddRef(), call::GetX(), call::Attack(), call::Release()};

struct DifferenceRow {
    const char* label;
    Trace got;
    // When one trace is a prefix of the other, this is the shorter length: 4 for an extra call
    // after four, 3 when the last is missing.
    std::size_t index;     // of the first difference
    const char* reported;  // in the report's first line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row's namespace;
// without it a failure would show the struct's raw bytes.
void PrintTo(const DifferenceRow& row, std::ostream* out) { *out << row.label; }

class TraceDifferenceTest : public ::testing::TestWithParam<DifferenceRow> {};

TEST_P(TraceDifferenceTest, ReportsTheFirstDifferenceAndTheWholeTraceMade) {
    const DifferenceRow& row = GetParam();
    EXPECT_EQ(FirstDifference(kTurn, row.got), row.index);
    const std::string report = TraceDifference(kTurn, row.got, "the turn");
    // Without a newline, find gives npos and the whole report becomes the first line, so the
    // checks below fail instead of throwing.
    const std::string firstLine = report.substr(0, report.find('\n'));
    EXPECT_EQ(firstLine, row.reported);
    EXPECT_EQ(report.substr(firstLine.size()), "\nmade:\n" + Describe(row.got));
    EXPECT_FALSE(CompareTraces(kTurn, row.got));
}

// The labels become test names, so each must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Traces, TraceDifferenceTest,
    ::testing::Values(
        DifferenceRow{"ExtraCallAfterTheLast", Join({kTurn, {call::Attack()}}), 4,
                      "the turn: call 4: expected no further call, got Attack() (4 calls "
                      "expected, 5 made)"},
        DifferenceRow{"LastCallMissing",
                      {call::AddRef(), call::GetX(), call::Attack()},
                      3,
                      "the turn: call 3: expected Release(), got no further call (4 calls "
                      "expected, 3 made)"},
        DifferenceRow{"NoCallAtAll",
                      {},
                      0,
                      "the turn: call 0: expected AddRef(), got no further call (4 calls "
                      "expected, 0 made)"},
        DifferenceRow{"OtherSlot",
                      {call::AddRef(), call::GetY(), call::Attack(), call::Release()},
                      1,
                      "the turn: call 1: expected GetX(), got GetY() (4 calls expected, 4 "
                      "made)"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(TraceComparisonTest, EqualTracesAgree) {
    EXPECT_EQ(TraceDifference(kTurn, kTurn), "");
    // Two empty traces are equal, and an empty report is what says so.
    EXPECT_EQ(TraceDifference({}, {}), "");
    EXPECT_TRUE(CompareTraces(kTurn, kTurn, "the turn"));
}

TEST(TraceComparisonTest, ArgumentsCountWordForWord) {
    const Trace expected = {call::Move(2, 1), call::PutTriple(3, -1, 7)};
    for (const Trace& got : {Trace{call::Move(2, 2), call::PutTriple(3, -1, 7)},
                             Trace{call::Move(2, 1), call::PutTriple(3, -1, 8)},
                             Trace{call::Move(2, 1), call::PutTriple(4, -1, 7)}}) {
        // Both traces hold two calls, so an index below 2 means that a call differed: call 0 for
        // the changed Move, call 1 for either PutTriple.
        EXPECT_LT(FirstDifference(expected, got), 2u) << Describe(got);
    }
}

// The fallback reads cell 10, then stores the target in cells 7 and 8.
Trace Fallback(std::int32_t x, std::int32_t y) {
    return {call::GetMemory(10), call::SetMemory(7, x), call::SetMemory(8, y)};
}

struct WritesRow {
    const char* label;
    Trace trace;
    // Positions in the trace, counted from 0, not cell numbers.
    std::vector<std::size_t> writes;
};

void PrintTo(const WritesRow& row, std::ostream* out) { *out << row.label; }

class RandomTargetWritesTest : public ::testing::TestWithParam<WritesRow> {};

TEST_P(RandomTargetWritesTest, FindsExactlyTheFallbacksWrites) {
    EXPECT_EQ(RandomTargetWrites(GetParam().trace), GetParam().writes);
}

// In TwoFallbacks the reads are at 0 and 4 with GetX at 3, which puts the writes at 1, 2, 5 and 6.
// A write to cell 7 straight after the read counts even if cell 8 is not written next, hence {1};
// a call in between, or another first cell, leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Traces, RandomTargetWritesTest,
    ::testing::Values(
        WritesRow{
            "Fallback", Join({{call::AddRef()}, Fallback(12, 200), {call::Release()}}), {2, 3}},
        WritesRow{
            "TwoFallbacks", Join({Fallback(1, 2), {call::GetX()}, Fallback(3, 4)}), {1, 2, 5, 6}},
        WritesRow{"OtherCellRead",
                  {call::GetMemory(8), call::SetMemory(7, 1), call::SetMemory(8, 2)},
                  {}},
        WritesRow{"OtherCellWritten",
                  {call::GetMemory(10), call::SetMemory(9, 1), call::SetMemory(8, 2)},
                  {}},
        WritesRow{"CellsSwapped",
                  {call::GetMemory(10), call::SetMemory(8, 1), call::SetMemory(7, 2)},
                  {}},
        WritesRow{"SecondWriteToAnotherCell",
                  {call::GetMemory(10), call::SetMemory(7, 1), call::SetMemory(10, 2)},
                  {1}},
        WritesRow{"CallInBetween", {call::GetMemory(10), call::GetX(), call::SetMemory(7, 1)}, {}}),
    [](const auto& param) { return std::string(param.param.label); });

// Leaving out the random targets leaves out the stored values of the
// fallback's writes, nothing else: not the cell written, not the values of
// other writes.
TEST(TraceComparisonTest, IgnoringRandomTargetsKeepsTheirCells) {
    const CompareOptions ignore{.ignoreRandomTargets = true};
    // The leading write to cell 10 precedes the read, so it is an ordinary one at index 0, and the
    // fallback's writes are at 2 and 3.
    const Trace expected = Join({{call::SetMemory(10, 3)}, Fallback(12, 200)});
    const Trace otherValues = Join({{call::SetMemory(10, 3)}, Fallback(99, 0)});
    EXPECT_TRUE(CompareTraces(expected, otherValues, "other targets", ignore));
    EXPECT_FALSE(CompareTraces(expected, otherValues, "other targets"));

    // The values 12 and 200 match the expected ones, so only the cell can cause the difference.
    const Trace wrongX = {call::SetMemory(10, 3), call::GetMemory(10), call::SetMemory(9, 12),
                          call::SetMemory(8, 200)};
    EXPECT_EQ(FirstDifference(expected, wrongX, ignore), 2u) << "the x target in cell 9";
    const Trace wrongY = {call::SetMemory(10, 3), call::GetMemory(10), call::SetMemory(7, 12),
                          call::SetMemory(9, 200)};
    EXPECT_EQ(FirstDifference(expected, wrongY, ignore), 3u) << "the y target in cell 9";
    const Trace otherLevel = Join({{call::SetMemory(10, 4)}, Fallback(12, 200)});
    EXPECT_EQ(FirstDifference(expected, otherLevel, ignore), 0u) << "a value stored elsewhere";
    // The first four calls are equal, so the extra length alone must fail the comparison, even
    // with the option set.
    const Trace extra = Join({expected, {call::Attack()}});
    EXPECT_FALSE(CompareTraces(expected, extra, "a call after the last", ignore));
}

}  // namespace
}  // namespace torvasin::test
