#include "HostCall.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::test {

#if defined(_WIN32)
namespace {

// A registration record of the host's own. On the search pass its handler
// takes the exception: it unwinds every frame above it (running their unwind
// handlers) and resumes the caller through a saved jump point.
struct CatchRecord {
    EXCEPTION_REGISTRATION_RECORD link;
    void* jump[5];
    DWORD code;
    DWORD parameterCount;
    ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS];
};

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

EXCEPTION_DISPOSITION NTAPI CatchHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*,
                                         void*) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    auto* record = static_cast<CatchRecord*>(establisher);
    record->code = exception->ExceptionCode;
    record->parameterCount = exception->NumberParameters;
    for (DWORD i = 0; i < exception->NumberParameters; ++i) {
        record->parameters[i] = exception->ExceptionInformation[i];
    }
    RtlUnwind(establisher, nullptr, exception, nullptr);
    __builtin_longjmp(record->jump, 1);
}

}  // namespace

__attribute__((noinline)) Outcome CallOrgRun(OrgRunFn run, IOrganism* organism) {
    static_assert(offsetof(CatchRecord, link) == 0);
    CatchRecord record{};
    record.link.Next = ChainHead();
    record.link.Handler = &CatchHandler;
    if (__builtin_setjmp(record.jump) == 0) {
        SetChainHead(&record.link);
        run(organism);
        SetChainHead(record.link.Next);
        return {};
    }
    SetChainHead(record.link.Next);
    Outcome outcome;
    outcome.failed = true;
    outcome.code = record.code;
    outcome.parameters.assign(record.parameters, record.parameters + record.parameterCount);
    return outcome;
}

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

Outcome CallOrgRun(OrgRunFn run, IOrganism* organism) {
    try {
        run(organism);
    } catch (...) {
        Outcome outcome;
        outcome.failed = true;
        outcome.exception = std::current_exception();
        return outcome;
    }
    return {};
}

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
