#include "CatchingCall.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstddef>
#endif

namespace torvasin::arena {

#if defined(_WIN32)
namespace {

// On the search pass the handler takes the exception: RtlUnwind runs the
// unwind pass of every frame above the record (the plug-in's cleanup among
// them), and the saved jump point resumes CallCatching. No C++ destructor
// runs in the frames it abandons.
struct CatchRecord {
    EXCEPTION_REGISTRATION_RECORD link;  // first: the system hands back its address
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

__attribute__((noinline)) CaughtFailure CallCatching(OrgRunFn run, IOrganism* organism) {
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
    CaughtFailure caught;
    caught.failed = true;
    caught.code = record.code;
    caught.parameters.assign(record.parameters, record.parameters + record.parameterCount);
    return caught;
}

#else

CaughtFailure CallCatching(OrgRunFn run, IOrganism* organism) {
    try {
        run(organism);
    } catch (...) {
        CaughtFailure caught;
        caught.failed = true;
        caught.exception = std::current_exception();
        return caught;
    }
    return {};
}

#endif

}  // namespace torvasin::arena
