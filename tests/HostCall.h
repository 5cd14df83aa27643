// What the tests check about a call of OrgRun made the host kit's way.
#ifndef TORVASIN_TESTS_HOST_CALL_H
#define TORVASIN_TESTS_HOST_CALL_H

#include <gtest/gtest.h>

#include <cstdint>

#include "Failures.h"
#include "OrgInterface.h"
#include "RecordingHost.h"

namespace torvasin::test {

using host::CallOrgRun;
using host::Outcome;

// Whether the outcome is the failure that the host raised, unchanged: the
// same code and parameters (natively, the very object thrown).
::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host);

#if defined(_WIN32) && defined(__i386__)
// Calls OrgRun from hand-written code and returns how far the stack pointer
// moved: 0 when the callee removed its 4-byte argument, as stdcall does.
std::intptr_t StackShiftOfCall(OrgRunFn run, IOrganism* organism);
#endif

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_HOST_CALL_H
