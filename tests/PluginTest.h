// A fixture that loads the built plug-in afresh for each test, so that every
// test starts from a newly loaded module.
#ifndef TORVASIN_TESTS_PLUGIN_TEST_H
#define TORVASIN_TESTS_PLUGIN_TEST_H

#include <gtest/gtest.h>

#include <vector>

#include "HeapUsage.h"
#include "HostCall.h"
#include "Library.h"
#include "RecordingHost.h"

namespace torvasin::test {

using host::Library;

// The library this build made, beside the test program.
inline std::string BuiltLibrary() { return host::PluginBesideProgram(); }

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Loaded()) << library_.Error();
        run_ = library_.Run();
        ASSERT_NE(run_, nullptr);
    }

    // One turn; the host's reference count must be back where it was. On
    // Windows the turn must also leave no record of its own on the thread's
    // exception chain, and the host's filter must find each failure before
    // the turn's cleanup: the reference still held, Release not yet called.
    Outcome Turn(RecordingHost& host) {
        const std::int32_t references = host.References();
#if defined(_WIN32)
        filtered_.clear();
        filtered_.reserve(4);  // the filter runs inside the exception's dispatch
        Outcome outcome = CallOrgRun(run_, host.Organism(), [&](const host::Failure& failure) {
            // The host's failures name the raising call's slot.
            const bool byHost = host.Raised() && failure == host.RaisedFailure();
            filtered_.push_back({failure, byHost ? static_cast<int>(failure.parameters[1]) : -1,
                                 Count(host.Calls(), kSlotRelease), host.References(),
                                 measureHeapInFilter_ ? LiveHeapBytes() : 0});
        });
        EXPECT_TRUE(outcome.chainIntact) << "a record of the turn left on fs:[0]";
        for (const FilterView& view : filtered_) {
            if (view.raiser == kSlotRelease) continue;  // the cleanup is what raised
            const std::int32_t held = references + (view.raiser == kSlotAddRef ? 0 : 1);
            EXPECT_EQ(view.releases, 0u) << "Release called before the unwind pass";
            EXPECT_EQ(view.references, held) << "the reference given back before the unwind pass";
        }
#else
        Outcome outcome = CallOrgRun(run_, host.Organism());
#endif
        EXPECT_EQ(host.References(), references) << "reference count after the turn";
        EXPECT_TRUE(host.UnexpectedSlots().empty());
        return outcome;
    }

    // One turn that must end normally; returns its calls.
    Trace CleanTurn(RecordingHost& host) {
        host.ClearCalls();
        const Outcome outcome = Turn(host);
        EXPECT_FALSE(outcome.failed) << "the turn raised a failure";
        return host.Calls();
    }

    Library library_{BuiltLibrary()};
    OrgRunFn run_ = nullptr;
#if defined(_WIN32)
    // What the host's filter saw of each failure of the last Turn, on the
    // search pass.
    struct FilterView {
        host::Failure failure;
        int raiser;  // the slot of the host call that raised it, or -1
        std::size_t releases;
        std::int32_t references;
        std::int64_t heapBytes;  // when measureHeapInFilter_ is set
    };
    std::vector<FilterView> filtered_;
    bool measureHeapInFilter_ = false;
#endif
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_PLUGIN_TEST_H
