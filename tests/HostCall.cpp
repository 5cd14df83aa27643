#include "HostCall.h"

namespace torvasin::test {

#if defined(_WIN32)
std::intptr_t StackShiftOfCall(OrgRunFn run, IOrganism* organism) {
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    void* argument = organism;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %%eax\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&S"(before), "=&D"(after), "+a"(argument)
        : "b"(run)
        : "ecx", "edx", "memory", "cc");
    return static_cast<std::intptr_t>(after - before);
}

::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host) {
    if (!outcome.failed) return ::testing::AssertionFailure() << "no failure reached the host";
    if (!host.Raised()) return ::testing::AssertionFailure() << "the host raised nothing";
    if (outcome.code != host.RaisedCode()) {
        return ::testing::AssertionFailure()
               << std::hex << "code 0x" << outcome.code << ", raised 0x" << host.RaisedCode();
    }
    if (outcome.parameters != host.RaisedParameters()) {
        return ::testing::AssertionFailure() << "parameters changed on the way";
    }
    return ::testing::AssertionSuccess();
}

#else

::testing::AssertionResult SameFailure(const Outcome& outcome, const RecordingHost& host) {
    if (!outcome.failed) return ::testing::AssertionFailure() << "no failure reached the host";
    if (!host.Raised()) return ::testing::AssertionFailure() << "the host raised nothing";
    if (outcome.exception != host.RaisedException()) {
        return ::testing::AssertionFailure() << "another object reached the host";
    }
    return ::testing::AssertionSuccess();
}

#endif

}  // namespace torvasin::test
