// What the test plug-ins do wrong inside a turn, one way each, shared by
// the arena's fixtures (tests/arena/FixturePlugin.cpp) and the validator's
// rule plug-ins (tests/validate/RulePlugin.cpp). Header-only: a plug-in
// includes it and links nothing more.
#ifndef TORVASIN_TESTS_MISDEEDS_H
#define TORVASIN_TESTS_MISDEEDS_H

#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace torvasin::misdeeds {

// A crash as a write through a null pointer gives, raised so that no
// sanitizer steps in first: SIGSEGV natively, an access violation on
// Windows.
[[noreturn, maybe_unused]] inline void Crash() {
#if defined(_WIN32)
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#else
    std::raise(SIGSEGV);
#endif
    std::abort();
}

// A turn that never ends, asleep rather than busy.
[[noreturn, maybe_unused]] inline void Hang() {
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}

}  // namespace torvasin::misdeeds

#endif  // TORVASIN_TESTS_MISDEEDS_H
