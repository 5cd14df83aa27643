// The library as a host meets it: loading, the exports, the version, and the
// frame around each turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "HeapUsage.h"
#include "Image.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

using host::ElfSymbol;
using host::PeExport;
using host::PeImport;
using host::ReadElfExports;
using host::ReadPeImage;

// OrgRequiredVersion must return this number whether it is found by name or by ordinal, and both
// before and after turns.
constexpr std::uint32_t kVersion = 262144;

using BoundaryTest = PluginTest;

TEST_F(BoundaryTest, ExportsAreFoundByName) {
    EXPECT_NE(library_.Symbol("OrgRun"), nullptr);
    EXPECT_NE(library_.Symbol("OrgRequiredVersion"), nullptr);
    // Toolchains for 32-bit Windows may decorate a stdcall name with an underscore and its
    // argument bytes, so one pointer gives @4 and no argument gives @0. A host asks for the plain
    // name, so the decorated spellings must not resolve.
    for (const char* decorated : {"_OrgRun@4", "OrgRun@4", "_OrgRun", "_OrgRequiredVersion@0"}) {
        EXPECT_EQ(library_.Symbol(decorated), nullptr) << decorated;
    }
}

#if defined(_WIN32)
TEST_F(BoundaryTest, ExportsAreFoundByOrdinal) {
    // Comparing addresses ties each number to its function. Swapped ordinals would leave the
    // lookups by name working but break a host that imports by number.
    EXPECT_EQ(library_.Ordinal(1), library_.Symbol("OrgRun"));
    EXPECT_EQ(library_.Ordinal(2), library_.Symbol("OrgRequiredVersion"));
    // Ordinal 3 is the first one past the end, so a third export would show here.
    EXPECT_EQ(library_.Ordinal(3), nullptr);
    const auto byOrdinal = reinterpret_cast<OrgRequiredVersionFn>(library_.Ordinal(2));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal(), kVersion);
}
#endif

TEST_F(BoundaryTest, RequiredVersionBeforeBetweenAndAfterTurns) {
    const OrgRequiredVersionFn version = library_.RequiredVersion();
    ASSERT_NE(version, nullptr);
    // ASSERT rather than EXPECT stops at the first wrong answer instead of reporting up to a
    // thousand.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(version(), kVersion);

    RecordingHost host;
    const Trace first = CleanTurn(host);
    EXPECT_EQ(version(), kVersion);
    const Trace second = CleanTurn(host);
    EXPECT_EQ(version(), kVersion);

    // The queries changed nothing a turn depends on: the first wander targets
    // after load are still the first of the sequence.
    const Trace firstTarget = {call::SetMemory(7, 0), call::SetMemory(8, 8)};
    // Cells 7 and 8 take the X and Y of the target. The first turn must set (0, 8) and the second
    // (220, 51), so a version query that drew from the sequence would shift both pairs.
    const Trace secondTarget = {call::SetMemory(7, 220), call::SetMemory(8, 51)};
    // The search wants the two writes next to each other and in this order, but anywhere in the
    // turn, so the test does not depend on the calls around them.
    EXPECT_NE(std::search(first.begin(), first.end(), firstTarget.begin(), firstTarget.end()),
              first.end());
    EXPECT_NE(std::search(second.begin(), second.end(), secondTarget.begin(), secondTarget.end()),
              second.end());
}

TEST_F(BoundaryTest, NullOrganismCallsNothing) {
    // There is no host to record calls here, so the outcome is the only evidence.
    const Outcome outcome = CallOrgRun(run_, nullptr);
    EXPECT_FALSE(outcome.failed);
}

#if defined(_WIN32)
TEST_F(BoundaryTest, OrgRunRemovesItsFourByteArgument) {
    RecordingHost host;
    // Under stdcall the callee pops the argument. A function built as cdecl would leave the four
    // bytes on the stack and the shift would not be 0.
    EXPECT_EQ(StackShiftOfCall(run_, host.Organism()), 0)
        << "the caller's stack pointer must be where stdcall leaves it";
    EXPECT_EQ(host.References(), 1);
    // A null organism gets no calls at all, so OrgRun returns by a shorter path, which has to pop
    // the argument as well.
    EXPECT_EQ(StackShiftOfCall(run_, nullptr), 0) << "also for a null organism";
}

std::string Lower(std::string text) {
    // Import tables spell library names in any case, such as KERNEL32.dll, while the allowed set
    // is lower case. The lambda takes unsigned char because tolower is undefined for negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_F(BoundaryTest, ExportAndImportTablesOfTheDll) {
    std::string error;
    const auto image = ReadPeImage(library_.LoadedFile(), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->machine, 0x14C) << "i386";
    EXPECT_TRUE(image->dll);
    // An image with this flag set tells Windows that it has no structured exception handlers, and
    // the system then refuses to call one inside it.
    EXPECT_FALSE(image->noSeh) << "the frame's handler must be allowed";
    EXPECT_EQ(image->moduleName, "Torvasin.dll");
    // An ordinal is the base plus the index in the address table: 1 + 0 and 1 + 1. Base 1 with two
    // addresses therefore leaves no gap and no unnamed extra entry.
    EXPECT_EQ(image->ordinalBase, 1u);
    EXPECT_EQ(image->addressCount, 2u);
    ASSERT_EQ(image->exports.size(), 2u);
    // Names in an export table are sorted, and "OrgRe" comes before "OrgRu", so the function with
    // ordinal 2 is listed first.
    EXPECT_EQ(image->exports[0].name, "OrgRequiredVersion");
    EXPECT_EQ(image->exports[0].ordinal, 2u);
    EXPECT_EQ(image->exports[1].name, "OrgRun");
    EXPECT_EQ(image->exports[1].ordinal, 1u);
    for (const PeExport& entry : image->exports) {
        // A forwarder would only name a function in some other library instead of pointing at code
        // in this one.
        EXPECT_FALSE(entry.forwarder) << entry.name;
        EXPECT_TRUE(entry.code) << entry.name << " must be a function, not data";
    }

    // System libraries only, and nothing that registers a handler or starts
    // a thread.
    const std::set<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
    const std::set<std::string> forbidden = {
        "AddVectoredExceptionHandler",
        "AddVectoredContinueHandler",
        "SetUnhandledExceptionFilter",
        "CreateThread",
        "CreateRemoteThread",
        "_beginthread",
        "_beginthreadex",
        "CreateTimerQueueTimer",
        "SetTimer",
        "RegisterWaitForSingleObject",
        "QueueUserWorkItem",
        "SetWindowsHookExA",
    };
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(image->imports.empty());
    for (const PeImport& import : image->imports) {
        EXPECT_TRUE(allowed.count(Lower(import.library))) << "imports from " << import.library;
        for (const std::string& function : import.functions) {
            EXPECT_FALSE(forbidden.count(function)) << import.library << " " << function;
        }
    }
}
#else
TEST_F(BoundaryTest, SharedObjectExportsOnlyTheTwoFunctions) {
    std::string error;
    const auto symbols = ReadElfExports(library_.LoadedFile(), error);
    ASSERT_TRUE(symbols) << error;
    // A set makes the comparison independent of the order of the symbol table, and one extra name
    // is enough to make it fail.
    std::set<std::string> names;
    for (const ElfSymbol& symbol : *symbols) {
        names.insert(symbol.name);
        EXPECT_TRUE(symbol.function) << symbol.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"OrgRequiredVersion", "OrgRun"}));
}
#endif

// One AddRef before every other call, one Release after the last, whatever
// the two answer.
struct ReferenceAnswers {
    // Also becomes the last part of the test name, so it must be unique among the rows and hold
    // only letters, digits and underscores.
    const char* label;
    std::optional<std::uint32_t> addRef;
    std::optional<std::uint32_t> release;
    friend void PrintTo(const ReferenceAnswers& row, std::ostream* out) { *out << row.label; }
};

class ReferenceTest : public PluginTest, public ::testing::WithParamInterface<ReferenceAnswers> {};

TEST_P(ReferenceTest, OneAddRefFirstAndOneReleaseLast) {
    RecordingHost host;
    host.addRefAnswer = GetParam().addRef;
    host.releaseAnswer = GetParam().release;
    host.SetOccupant(1, 0, "Other");  // a turn with an attack in it
    const Trace calls = CleanTurn(host);
    // Guards front() and back(), and asks for at least one call between the two.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), call::AddRef());
    EXPECT_EQ(calls.back(), call::Release());
    EXPECT_EQ(Count(calls, kSlotAddRef), 1u);
    EXPECT_EQ(Count(calls, kSlotRelease), 1u);
    EXPECT_EQ(Count(calls, kSlotAttack), 1u);
    // This is the host's own count, not the answers it gave. It must be back at 1 even in the row
    // that answers 0 to both calls.
    EXPECT_EQ(host.References(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReferenceTest,
                         ::testing::Values(ReferenceAnswers{"counts", {}, {}},
                                           ReferenceAnswers{"zero", 0u, 0u},
                                           ReferenceAnswers{"odd", 0xFFFFFFFFu, 0x80000000u}),
                         [](const auto& param) { return std::string(param.param.label); });

// A failure from the host passes out of OrgRun unchanged, after the frame
// released the names and the reference. (Failures at single points and at
// every call: tests/reliability/failure_sweep_test.cpp.)
using FailureTest = PluginTest;

// Running out of memory while a name is copied is a failure of the
// platform's kind: std::bad_alloc natively, STATUS_NO_MEMORY on Windows.
TEST_F(FailureTest, ExhaustedMemoryWhileCopyingANamePassesThrough) {
    // 64 MiB, or 67,108,864 bytes, sets the copy of the name apart from the small allocations of a
    // turn.
    constexpr std::size_t kLength = std::size_t{64} << 20;
    RecordingHost host;
    host.recordAnswers = false;
    host.moves = MoveMode::kIgnore;
    // A level above zero gives the scan something to find. Otherwise the turn would take a random
    // target, which differs from turn to turn, and the comparison with the clean trace at the end
    // would fail.
    host.SetLevel(1, 1, 9);
    host.SetOccupant(0, 0, std::string(kLength, 'n'));
    const Trace clean = CleanTurn(host);  // also sizes the host's own name buffer

    host.ClearCalls();
    // Declared outside the block so that the squeeze has ended before the checks below allocate
    // memory of their own.
    Outcome outcome;
    {
        LargeAllocationsFail squeeze(kLength);
        outcome = Turn(host);
    }
    ASSERT_TRUE(outcome.failed);
    EXPECT_TRUE(KeptHostRules(outcome, host));
#if defined(_WIN32)
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, 0xC0000017u) << std::hex << outcome.failure->code;
#else
    EXPECT_THROW(std::rethrow_exception(outcome.exception), std::bad_alloc);
#endif
    // The turn ends at the look that returned the name it could not copy.
    const auto copy = std::find(clean.begin(), clean.end(), call::GetCellOccupant(0, 0));
    ASSERT_NE(copy, clean.end());
    // The range ends at copy + 1 so that it includes the look itself. If the look were at index
    // 11, the expected trace would be those 12 calls and then Release, 13 in all.
    const Trace expected = TraceBuilder().Add(Trace(clean.begin(), copy + 1)).Add(call::Release());
    EXPECT_TRUE(CompareTraces(expected, host.Calls())) << "the turn ends at the copy";
    EXPECT_TRUE(CompareTraces(clean, CleanTurn(host))) << "the next turn runs normally";
}

}  // namespace
}  // namespace torvasin::test
