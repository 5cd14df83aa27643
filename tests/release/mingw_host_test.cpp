// A MinGW C++ host built the way such programs usually ship: with the
// shared libgcc (libgcc_s_dw2-1.dll beside the program). The plug-in's
// unwind tables are then registered with the host's unwinder at load, so a
// C++ exception that a host method throws unwinds through OrgRun. That is
// outside the failure model (failures on Windows are structured
// exceptions), but what the host sees must still be sound: the exception
// arrives after the turn's cleanup, with the thread's exception chain as it
// was, or the process ends at the boundary. Never a skipped Release or a
// record of a dead frame left on the chain.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "HeapUsage.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

struct HostError {
    std::size_t index;
};

using host::ChainHead;
using host::SetChainHead;

// Throws HostError from the calls at these indices (0 is AddRef).
void ThrowAt(RecordingHost& host, std::vector<std::size_t> at) {
    host.onCall = [at](RecordingHost&, const Call&, std::size_t index) {
        if (std::find(at.begin(), at.end(), index) != at.end()) throw HostError{index};
    };
}

// What a host that catches its own exception around OrgRun sees.
struct Caught {
    std::optional<std::size_t> index;  // of the call that threw, when caught
    bool chainRestored = false;        // fs:[0] as before the call
};

Caught TurnCatchingHostError(OrgRunFn run, RecordingHost& host) {
    Caught caught;
    EXCEPTION_REGISTRATION_RECORD* const head = ChainHead();
    try {
        run(host.Organism());
    } catch (const HostError& error) {
        caught.index = error.index;
    }
    caught.chainRestored = ChainHead() == head;
    // A record of a dead frame would take the next structured exception of
    // this thread, and of every later test, into freed stack.
    SetChainHead(head);
    return caught;
}

// Runs a turn whose host method at call `at` throws, and checks what the
// host's catch sees: the exception, fs:[0] as before the call, the calls up
// to the throw and then one Release, the reference given back.
void ExpectCaughtAfterOneRelease(OrgRunFn run, RecordingHost& host, const Trace& clean,
                                 std::size_t at, const char* name) {
    const Caught caught = TurnCatchingHostError(run, host);
    host.onCall = nullptr;
    EXPECT_EQ(caught.index, at) << name << ": the host's catch got it";
    EXPECT_TRUE(caught.chainRestored) << name << ": fs:[0] after the catch";
    Trace expected(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    expected.push_back(call::Release());
    EXPECT_TRUE(CompareTraces(expected, host.Calls())) << name << ": one Release";
    EXPECT_EQ(host.References(), 1) << name;
}

struct AtThrowPoint;

class MingwHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr)
            << "this host must run on the shared libgcc";
        run_ = library_.Run();
        ASSERT_NE(run_, nullptr);
    }

    static void LongNames(RecordingHost& host) {
        host.moves = MoveMode::kIgnore;
        host.SetLevel(1, 1, 9);
        host.name = std::string(5000, 'a');
        host.SetOccupant(1, 0, std::string(5000, 'b'));
    }
    // Its clean turn with those names, both copied to the heap.
    Trace LongNamesTurn(RecordingHost& host) {
        LongNames(host);
        return CleanTurn(host);
    }

    Trace CleanTurn(RecordingHost& host) {
        host.ClearCalls();
        const Outcome outcome = CallOrgRun(run_, host.Organism());
        EXPECT_FALSE(outcome.failed);
        EXPECT_TRUE(outcome.chainIntact) << "a record of the turn left on fs:[0]";
        return host.Calls();
    }

    // Runs the test at each throw point (below).
    void ForEachThrowPoint(const std::function<void(const AtThrowPoint&)>& test);

    Library library_{BuiltLibrary()};
    OrgRunFn run_ = nullptr;
};

struct ThrowPoint {
    const char* name;
    // The index of the throwing call in a clean turn.
    std::size_t (*index)(const Trace& clean);
};

const ThrowPoint kThrowPoints[] = {
    {"the first call after AddRef", [](const Trace&) -> std::size_t { return 1; }},
    {"the call after the own name was copied: both names held",
     [](const Trace& clean) -> std::size_t {
         return static_cast<std::size_t>(std::find(clean.begin(), clean.end(), call::GetName()) -
                                         clean.begin()) +
                1;
     }},
    {"the last call before Release",
     [](const Trace& clean) -> std::size_t { return clean.size() - 2; }},
};

// For each throw point: a host with long names, its clean turn, and the
// index of the point's call in it.
struct AtThrowPoint {
    RecordingHost& host;
    const Trace& clean;
    std::size_t at;
    const char* name;
};
void MingwHostTest::ForEachThrowPoint(const std::function<void(const AtThrowPoint&)>& test) {
    for (const ThrowPoint& point : kThrowPoints) {
        RecordingHost host;
        const Trace clean = LongNamesTurn(host);
        const std::size_t at = point.index(clean);
        ASSERT_LT(at, clean.size() - 1) << point.name;
        test({host, clean, at, point.name});
    }
}

TEST_F(MingwHostTest, ExceptionFromAHostMethodArrivesAfterTheCleanup) {
    ForEachThrowPoint([this](const AtThrowPoint& point) {
        RecordingHost& host = point.host;
        const Trace& clean = point.clean;
        auto throwingTurn = [&] {
            host.ClearCalls();
            ThrowAt(host, {point.at});
            ExpectCaughtAfterOneRelease(run_, host, clean, point.at, point.name);
        };
        throwingTurn();  // warms up what the host keeps
        const std::int64_t before = LiveHeapBytes();
        for (int i = 0; i < 10; ++i) throwingTurn();
        EXPECT_LT(LiveHeapBytes() - before, 5000) << point.name << ": a name copy was kept";

        // The chain is sound: a structured exception on this thread still
        // passes through a turn with its cleanup.
        host.ClearCalls();
        host.failAt = 1;
        const Outcome failure = CallOrgRun(run_, host.Organism());
        host.failAt.reset();
        EXPECT_TRUE(failure.failed) << point.name;
        EXPECT_TRUE(SameFailure(failure, host)) << point.name;
        EXPECT_TRUE(failure.chainIntact) << point.name << ": fs:[0] after the unwind";
        EXPECT_EQ(host.References(), 1) << point.name;
        EXPECT_TRUE(CompareTraces(clean, CleanTurn(host))) << point.name << ": the next turn";
    });
}

// The handler of a host's own registration record: it takes nothing.
EXCEPTION_DISPOSITION NTAPI HostRecordHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

// A host method that links a registration record of its own, as a frame with
// a structured-exception handler does, and then throws: the record is the
// head of the chain when the unwind reaches the turn. The turn's cleanup
// must find the turn's own record behind it (the words after the host's
// record are not a turn's), and the unwind takes both off the chain.
TEST_F(MingwHostTest, ExceptionFromAHostMethodWithARecordOfItsOwn) {
    ForEachThrowPoint([this](const AtThrowPoint& point) {
        RecordingHost& host = point.host;
        host.ClearCalls();
        host.onCall = [at = point.at](RecordingHost&, const Call&, std::size_t index) {
            if (index != at) return;
            struct {
                EXCEPTION_REGISTRATION_RECORD link;
                void* after[2];
            } record{{ChainHead(), &HostRecordHandler}, {nullptr, nullptr}};
            SetChainHead(&record.link);
            throw HostError{index};
        };
        ExpectCaughtAfterOneRelease(run_, host, point.clean, point.at, point.name);
        EXPECT_TRUE(CompareTraces(point.clean, CleanTurn(host))) << point.name << ": the next turn";
    });
}

// A host method runs a turn of another organism and catches that turn's
// exception itself: the outer turn goes on with its reference and its names
// and ends normally.
TEST_F(MingwHostTest, ExceptionCaughtBetweenNestedTurns) {
    RecordingHost inner;
    RecordingHost outer;
    LongNames(outer);
    const Trace innerClean = CleanTurn(inner);
    const Trace outerClean = CleanTurn(outer);

    const std::size_t innerAt = 3;
    bool innerCaught = false;
    bool chainInside = false;
    outer.onCall = [&](RecordingHost&, const Call& call, std::size_t) {
        if (call.slot != kSlotGetMark) return;
        inner.ClearCalls();
        ThrowAt(inner, {innerAt});
        const Caught caught = TurnCatchingHostError(run_, inner);
        innerCaught = caught.index == innerAt;
        chainInside = caught.chainRestored;
    };
    const EXCEPTION_REGISTRATION_RECORD* head = ChainHead();
    EXPECT_TRUE(CompareTraces(outerClean, CleanTurn(outer))) << "the outer turn";
    EXPECT_EQ(ChainHead(), head);
    EXPECT_TRUE(innerCaught);
    EXPECT_TRUE(chainInside) << "fs:[0] inside the outer turn, after the inner catch";
    Trace expected(innerClean.begin(), innerClean.begin() + innerAt + 1);
    expected.push_back(call::Release());
    EXPECT_TRUE(CompareTraces(expected, inner.Calls())) << "the inner turn";
    EXPECT_EQ(outer.References(), 1);
    EXPECT_EQ(inner.References(), 1);
}

// Release is the last call: an exception from it passes on as natively,
// with no second Release.
TEST_F(MingwHostTest, ExceptionFromReleasePassesOn) {
    RecordingHost host;
    const Trace clean = LongNamesTurn(host);
    host.ClearCalls();
    ThrowAt(host, {clean.size() - 1});
    const Caught caught = TurnCatchingHostError(run_, host);
    EXPECT_EQ(caught.index, clean.size() - 1);
    EXPECT_TRUE(caught.chainRestored);
    EXPECT_TRUE(CompareTraces(clean, host.Calls()));
}

// AddRef comes before the guarded region: its exception passes on with no
// Release.
TEST_F(MingwHostTest, ExceptionFromAddRefPassesOnWithoutRelease) {
    RecordingHost host;
    ThrowAt(host, {0});
    const Caught caught = TurnCatchingHostError(run_, host);
    EXPECT_EQ(caught.index, 0u);
    EXPECT_TRUE(caught.chainRestored);
    EXPECT_TRUE(CompareTraces({call::AddRef()}, host.Calls()));
}

// Two exceptions at once cannot be carried: a Release that throws while an
// exception from the turn unwinds ends the process, as natively.
TEST_F(MingwHostTest, ExceptionFromReleaseDuringTheUnwindEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingHost host;
    host.onCall = [](RecordingHost&, const Call& call, std::size_t index) {
        if (index == 5 || call.slot == kSlotRelease) throw HostError{index};
    };
    EXPECT_DEATH(TurnCatchingHostError(run_, host), "terminate");
}

}  // namespace
}  // namespace torvasin::test
