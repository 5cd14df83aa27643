// CallOrgRun against fake turns that end normally, raise a failure, or, on
// Windows, leave the thread's exception chain unsound: what the host is told
// of each.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "CallOrgRun.h"
#include "OrgInterface.h"

namespace torvasin::test {
namespace {

using host::CallOrgRun;
using host::Failure;
using host::Outcome;

constexpr Failure kFailure{0xE0DE0042u, {0x1234u, 0x5678u}};

// What a fake turn does, handed to it as its organism pointer, and what
// became of it.
struct Script {
    enum class End { kReturn, kRaise, kThrowOther } end = End::kReturn;
    bool leaveRecord = false;       // Windows: return with the turn's record still linked
    bool cutChainOnUnwind = false;  // Windows: the record ends the chain once unwound
    bool cleanedUp = false;         // the turn's cleanup ran
};

IOrganism* AsOrganism(Script& script) { return reinterpret_cast<IOrganism*>(&script); }

#if defined(_WIN32)
// The fake turn's frame takes part in the chain as a plug-in's does: a
// record of its own whose handler cleans up on the unwind pass.
struct TurnRecord {
    EXCEPTION_REGISTRATION_RECORD link;  // first: the system hands back its address
    Script* script;
};

EXCEPTION_DISPOSITION NTAPI TurnHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*,
                                        void*) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        auto* record = static_cast<TurnRecord*>(establisher);
        record->script->cleanedUp = true;
        if (record->script->cutChainOnUnwind) {
            record->link.Next =
                reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(~std::uintptr_t{0});
        }
    }
    return ExceptionContinueSearch;
}

__attribute__((noinline)) void ORG_CALL FakeTurn(IOrganism* organism) {
    Script& script = *reinterpret_cast<Script*>(organism);
    TurnRecord record{{host::ChainHead(), &TurnHandler}, &script};
    host::SetChainHead(&record.link);
    if (script.end == Script::End::kRaise) host::Raise(kFailure);
    script.cleanedUp = true;  // on the way out, as on the unwind pass
    if (!script.leaveRecord) host::SetChainHead(record.link.Next);
}
#else
struct Cleanup {
    Script& script;
    ~Cleanup() { script.cleanedUp = true; }
};

void ORG_CALL FakeTurn(IOrganism* organism) {
    Script& script = *reinterpret_cast<Script*>(organism);
    const Cleanup cleanup{script};
    if (script.end == Script::End::kRaise) host::Raise(kFailure);
    if (script.end == Script::End::kThrowOther) throw std::runtime_error("not a host failure");
}
#endif

#if defined(_WIN32)
constexpr const char* kCaught = "structured exception 0xE0DE0042";
#else
constexpr const char* kCaught = "host failure 0xE0DE0042";
#endif

TEST(CallOrgRunTest, ATurnThatEndsNormallyReportsNothing) {
    Script script;
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script));
    EXPECT_FALSE(outcome.failed);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.what, "");
    EXPECT_TRUE(outcome.chainIntact);
    EXPECT_TRUE(script.cleanedUp);
}

TEST(CallOrgRunTest, TheHostsFailureComesBackUnchangedAfterTheCleanup) {
    Script script{Script::End::kRaise};
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script));
    EXPECT_TRUE(outcome.failed);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(*outcome.failure, kFailure);
    EXPECT_EQ(outcome.what, kCaught);
    EXPECT_TRUE(outcome.chainIntact);
    EXPECT_TRUE(script.cleanedUp);
#if defined(_WIN32)
    EXPECT_EQ(outcome.parameterCount, 2u);
#else
    EXPECT_TRUE(outcome.exception);
#endif
}

// On Windows the filter runs on the search pass, before any cleanup;
// natively a C++ exception has no such pass and the filter is never called.
TEST(CallOrgRunTest, TheFilterSeesEachFailureBeforeTheCleanup) {
    Script script{Script::End::kRaise};
    std::vector<bool> cleanedUpWhenFiltered;
    std::vector<Failure> filtered;
    filtered.reserve(2);
    cleanedUpWhenFiltered.reserve(2);
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script), [&](const Failure& failure) {
        filtered.push_back(failure);
        cleanedUpWhenFiltered.push_back(script.cleanedUp);
    });
    EXPECT_EQ(outcome.failure, kFailure);
    EXPECT_TRUE(script.cleanedUp);
#if defined(_WIN32)
    EXPECT_EQ(filtered, std::vector<Failure>{kFailure});
    EXPECT_EQ(cleanedUpWhenFiltered, std::vector<bool>{false});
#else
    EXPECT_TRUE(filtered.empty());
#endif
}

#if defined(_WIN32)
// A record left behind would take the thread's next structured exception
// into a dead frame: the host is told, and its own chain is back.
TEST(CallOrgRunTest, ARecordLeftOnTheChainIsReported) {
    EXCEPTION_REGISTRATION_RECORD* const head = host::ChainHead();
    Script script;
    script.leaveRecord = true;
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script));
    EXPECT_FALSE(outcome.failed);
    EXPECT_FALSE(outcome.chainIntact);
    EXPECT_EQ(host::ChainHead(), head);
}

// The unwind pass takes the turn's records off the chain one by one; a
// record whose link is broken by then ends the unwind short of the host's
// own record, and the host is told.
TEST(CallOrgRunTest, AChainBrokenDuringTheUnwindIsReported) {
    EXCEPTION_REGISTRATION_RECORD* const head = host::ChainHead();
    Script script{Script::End::kRaise};
    script.cutChainOnUnwind = true;
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script));
    EXPECT_EQ(outcome.failure, kFailure);
    EXPECT_TRUE(script.cleanedUp);
    EXPECT_FALSE(outcome.chainIntact);
    EXPECT_EQ(host::ChainHead(), head);
}
#else
TEST(CallOrgRunTest, AnyOtherExceptionIsCaughtAndNamed) {
    Script script{Script::End::kThrowOther};
    const Outcome outcome = CallOrgRun(&FakeTurn, AsOrganism(script));
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.what, "exception: not a host failure");
    EXPECT_THROW(std::rethrow_exception(outcome.exception), std::runtime_error);
    EXPECT_TRUE(script.cleanedUp);
}
#endif

}  // namespace
}  // namespace torvasin::test
