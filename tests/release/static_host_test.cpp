// A MinGW C++ host on a static libgcc, as every test host here is: its
// unwinder never learns the plug-in's frames, so a C++ exception that one of
// its methods throws ends at the boundary in std::terminate, before anything
// is corrupted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "PluginTest.h"

namespace torvasin::test {
namespace {

struct HostError {};

TEST(StaticHostTest, ExceptionFromAHostMethodEndsTheProcessAtTheBoundary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Library library(BuiltLibrary());
    RecordingHost host;
    host.onCall = [](RecordingHost&, const Call&, std::size_t index) {
        if (index == 1) throw HostError{};
    };
    EXPECT_DEATH(
        {
            try {
                library.Run()(host.Organism());
            } catch (const HostError&) {
                std::fprintf(stderr, "caught\n");
            }
            std::exit(0);
        },
        "terminate called after throwing an instance of");
}

}  // namespace
}  // namespace torvasin::test
