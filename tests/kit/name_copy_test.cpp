// The plug-in's copies of long names as a host's heap sees them: a copy
// keeps its block for the next name that fits, so a turn among long names
// of one length takes one block for each kind of copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CallOrgRun.h"
#include "Library.h"
#include "Table.h"

#if !defined(_WIN32)
#include "HeapCount.h"
#endif

namespace torvasin::test {
namespace {

// A host that allocates nothing during the turn: every name it returns is
// built beforehand, one buffer per cell.
class NamedCellsHost : public host::Table<NamedCellsHost> {
public:
    std::string own;
    std::vector<std::string> cells;  // by (dy + 1) * 3 + (dx + 1)

    std::uint32_t AddRef() { return 1; }
    std::uint32_t Release() { return 0; }
    std::uint8_t GaugeA() { return 0; }
    std::uint8_t GaugeB() { return 0; }
    std::uint8_t GaugeC() { return 0; }
    std::int32_t GetX() { return 10; }
    std::int32_t GetY() { return 10; }
    const char* GetName() { return own.c_str(); }
    std::uint32_t GetMark() { return 1; }
    std::int32_t GetMemory(std::int32_t) { return 9; }
    std::uint8_t GetCellLevel(std::int32_t, std::int32_t) { return 9; }
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy) {
        return cells[static_cast<std::size_t>((dy + 1) * 3 + (dx + 1))].c_str();
    }

    // What the turn reports and does is let go: only its names matter here.
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t) {}
    void SetMemory(std::int32_t, std::int32_t) {}
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
};

struct ReuseRow {
    const char* what;
    std::vector<std::size_t> lengths;  // of the nine occupants; the own name is the first's
    std::uint64_t allocations;
};

void PrintTo(const ReuseRow& row, std::ostream* out) { *out << row.what; }

class NameCopyReuseTest : public ::testing::TestWithParam<ReuseRow> {};

TEST_P(NameCopyReuseTest, OneBlockForEachKindOfCopyWhileTheNamesFit) {
#if defined(_WIN32)
    GTEST_SKIP() << "the plug-in's blocks are counted through the tests' operator new";
#else
    const auto plugin = host::LoadPlugin(host::BesideProgram(host::LibraryFile("Torvasin")));
    NamedCellsHost host;
    for (const std::size_t length : GetParam().lengths) host.cells.emplace_back(length, 'n');
    host.own = host.cells.front();
    const std::uint64_t before = support::CountedHeap().allocations;
    const host::Outcome outcome = host::CallOrgRun(plugin->Run(), host.Interface());
    const std::uint64_t made = support::CountedHeap().allocations - before;
    ASSERT_FALSE(outcome.failed) << outcome.what;
    EXPECT_EQ(made, GetParam().allocations) << GetParam().what;
#endif
}

INSTANTIATE_TEST_SUITE_P(Lengths, NameCopyReuseTest,
                         ::testing::Values(
                             // Every occupant is the organism's own kind: the occupant's copy and
                             // the own name's each take a block once.
                             ReuseRow{"one length", std::vector<std::size_t>(9, 100), 2},
                             ReuseRow{
                                 "shorter names fit", {100, 99, 90, 80, 70, 65, 64, 100, 100}, 2},
                             // Short names live inside the copy.
                             ReuseRow{"no long name", std::vector<std::size_t>(9, 63), 0}),
                         [](const auto& row) {
                             std::string name;
                             for (const char c : std::string(row.param.what))
                                 name += c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace torvasin::test
