// A fixture that loads the built plug-in afresh for each test, so that every
// test starts from a newly loaded module.
#ifndef TORVASIN_TESTS_PLUGIN_TEST_H
#define TORVASIN_TESTS_PLUGIN_TEST_H

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <vector>

#include "HeapUsage.h"
#include "HostCall.h"
#include "Library.h"
#include "RecordingHost.h"

namespace torvasin::test {

using host::Library;

// The library this build made, beside the test program.
inline std::string BuiltLibrary() { return host::BesideProgram(host::LibraryFile("Torvasin")); }

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        run_ = library_.Run();
        ASSERT_NE(run_, nullptr);
    }

    // One turn, called as a host calls it; it checks nothing itself. On
    // Windows the host's filter keeps, in filtered_, what it found of each
    // failure on the search pass.
    Outcome Turn(RecordingHost& host) {
        referencesBefore_ = host.References();
        filtered_.clear();
        filtered_.reserve(4);  // the filter runs inside the exception's dispatch
        return CallOrgRun(run_, host.Organism(), [&](const host::Failure& failure) {
            // The host's failures name the raising call's slot.
            const bool byHost = host.Raised() && failure == host.RaisedFailure();
            filtered_.push_back({failure, byHost ? static_cast<int>(failure.parameters[1]) : -1,
                                 Count(host.Calls(), kSlotRelease), host.References(),
                                 measureHeapInFilter_ ? LiveHeapBytes() : 0});
        });
    }

    // Whether the last Turn on host kept the rules that every turn keeps,
    // whatever the host answers: the host's reference count is back where it
    // was and nothing called QueryInterface or a placeholder slot. On
    // Windows also: no record of the turn is left on the thread's exception
    // chain, and the host's filter found each failure before the turn's
    // cleanup, the reference still held and Release not yet called (unless
    // Release itself raised it).
    ::testing::AssertionResult KeptHostRules(const Outcome& outcome,
                                             const RecordingHost& host) const {
        if (host.References() != referencesBefore_) {
            return ::testing::AssertionFailure()
                   << "reference count " << host.References() << " after the turn, "
                   << referencesBefore_ << " before";
        }
        if (!host.UnexpectedSlots().empty()) {
            return ::testing::AssertionFailure()
                   << host.UnexpectedSlots().size() << " calls of slots the plug-in never calls";
        }
        if (!outcome.chainIntact) {
            return ::testing::AssertionFailure() << "a record of the turn left on fs:[0]";
        }
        for (std::size_t i = 0; i < filtered_.size(); ++i) {
            const FilterView& view = filtered_[i];
            if (view.raiser == kSlotRelease) continue;  // the cleanup is what raised
            const std::int32_t held = referencesBefore_ + (view.raiser == kSlotAddRef ? 0 : 1);
            if (view.releases != 0) {
                return ::testing::AssertionFailure()
                       << "failure " << i << ": Release called before the unwind pass";
            }
            if (view.references != held) {
                return ::testing::AssertionFailure()
                       << "failure " << i << ": the filter found " << view.references
                       << " references, " << held << " held until the unwind pass";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // One turn that must end normally and keep the host's rules
    // (KeptHostRules); returns its calls. Its failures name the caller's line.
    Trace CleanTurn(RecordingHost& host,
                    std::source_location where = std::source_location::current()) {
        const ::testing::ScopedTrace caller(where.file_name(), static_cast<int>(where.line()),
                                            "a clean turn");
        host.ClearCalls();
        const Outcome outcome = Turn(host);
        EXPECT_FALSE(outcome.failed) << "the turn raised a failure: " << outcome.what;
        EXPECT_TRUE(KeptHostRules(outcome, host));
        return host.Calls();
    }

    Library library_{BuiltLibrary()};
    OrgRunFn run_ = nullptr;
    // What the host's filter saw of each failure of the last Turn, on the
    // search pass (Windows only: natively the filter is never called).
    struct FilterView {
        host::Failure failure;
        int raiser;  // the slot of the host call that raised it, or -1
        std::size_t releases;
        std::int32_t references;
        std::int64_t heapBytes;  // when measureHeapInFilter_ is set
    };
    std::vector<FilterView> filtered_;
    bool measureHeapInFilter_ = false;
    std::int32_t referencesBefore_ = 0;
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_PLUGIN_TEST_H
