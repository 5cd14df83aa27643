// A fixture that loads the built plug-in afresh for each test, so that every
// test starts from a newly loaded module.
#ifndef TORVASIN_TESTS_PLUGIN_TEST_H
#define TORVASIN_TESTS_PLUGIN_TEST_H

#include <gtest/gtest.h>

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

    // One turn; the host's reference count must be back where it was.
    Outcome Turn(RecordingHost& host) {
        const std::int32_t references = host.References();
        Outcome outcome = CallOrgRun(run_, host.Organism());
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
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_PLUGIN_TEST_H
