/*
 * Turns what came back from a host-made call into GoogleTest results whose message names the
 * mismatch. One check sets the failure that arrived against the one the recording host raised,
 * another wraps the support library's trace comparison, and on i386 Windows a third helper
 * measures the stack pointer around a raw call.
 */
#include "HostCall.h"

namespace torvasin::test {

::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host) {
    if (!outcome.failed) return ::testing::AssertionFailure() << "no failure reached the host";
    if (!host.Raised()) return ::testing::AssertionFailure() << "the host raised nothing";
    // Must precede the checks below, which dereference outcome.failure.
    if (!outcome.failure) {
        return ::testing::AssertionFailure()
               << "another failure reached the host: " << outcome.what;
    }
    if (outcome.failure->code != host.RaisedFailure().code) {
        return ::testing::AssertionFailure() << std::hex << "code 0x" << outcome.failure->code
                                             << ", raised 0x" << host.RaisedFailure().code;
    }
    if (outcome.failure->parameters != host.RaisedFailure().parameters) {
        return ::testing::AssertionFailure() << "parameters changed on the way";
    }
#if defined(_WIN32)
    if (outcome.parameterCount != host.RaisedFailure().parameters.size()) {
        return ::testing::AssertionFailure() << outcome.parameterCount << " parameters arrived";
    }
#else
    // Identity counts here: a different object with equal code and parameters still fails.
    if (outcome.exception != host.RaisedException()) {
        return ::testing::AssertionFailure() << "another object reached the host";
    }
#endif
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CompareTraces(const Trace& expected, const Trace& got,
                                         std::string_view context, CompareOptions options) {
    const std::string difference = support::TraceDifference(expected, got, context, options);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

#if defined(_WIN32)
std::intptr_t StackShiftOfCall(OrgRunFn run, IOrganism* organism) {
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    void* argument = organism;
    // ESI holds the stack pointer from before the push, survives the call by convention, and
    // restores ESP whatever the callee popped.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %%eax\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&S"(before), "=&D"(after), "+a"(argument)
        : "b"(run)
        : "ecx", "edx", "memory", "cc");
    // With before at 0x1000, the push leaves 0xFFC: a callee popping 4 bytes gives 0, one popping
    // nothing gives -4.
    return static_cast<std::intptr_t>(after - before);
}
#endif

}  // namespace torvasin::test
