// What the tests check about a call of OrgRun made the host kit's way: the
// failure that came back, and the calls the host saw.
#ifndef TORVASIN_TESTS_HOST_CALL_H
#define TORVASIN_TESTS_HOST_CALL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "CallOrgRun.h"
#include "OrgInterface.h"
#include "RecordingHost.h"
#include "TraceComparison.h"

namespace torvasin::test {

using host::CallOrgRun;
using host::Outcome;

// Whether the outcome is the failure that the host raised, unchanged: the
// same code and parameters (natively, the very object thrown).
::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host);

// Whether the host saw exactly the expected calls; when not, the message is
// support::TraceDifference's, printed once: the context, the first
// difference and the whole trace made.
::testing::AssertionResult CompareTraces(const Trace& expected, const Trace& got,
                                         std::string_view context = {},
                                         CompareOptions options = {});

#if defined(_WIN32) && defined(__i386__)
// Calls OrgRun from hand-written code and returns how far the stack pointer
// moved: 0 when the callee removed its 4-byte argument, as stdcall does.
std::intptr_t StackShiftOfCall(OrgRunFn run, IOrganism* organism);
#endif

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HOST_CALL_H
