// Calls into the plug-in the way a host does, catching a failure that passes
// out of the call with the host's own means: a structured-exception frame on
// Windows, a C++ catch natively.
#ifndef TORVASIN_TESTS_HOST_CALL_H
#define TORVASIN_TESTS_HOST_CALL_H

#include <gtest/gtest.h>

#include <cstdint>

#include "CatchingCall.h"
#include "OrgInterface.h"
#include "RecordingHost.h"

namespace torvasin::test {

// What left a turn: the code and parameters of a structured exception on
// Windows, the object thrown natively.
using Outcome = arena::CaughtFailure;

// Runs one turn; a failure coming out of OrgRun is caught, the host's way.
inline Outcome CallOrgRun(OrgRunFn run, IOrganism* organism) {
    return arena::CallCatching(run, organism);
}

// Whether the outcome is the failure that the host raised, unchanged.
::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host);

#if defined(_WIN32) && defined(__i386__)
// Calls OrgRun from hand-written code and returns how far the stack pointer
// moved: 0 when the callee removed its 4-byte argument, as stdcall does.
std::intptr_t StackShiftOfCall(OrgRunFn run, IOrganism* organism);
#endif

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HOST_CALL_H
