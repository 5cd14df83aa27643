#include "CallOrgRun.h"

#include <cstdio>

#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstddef>
#endif

namespace torvasin::host {
namespace {

std::string Hex(const char* what, std::uint32_t code) {
    char text[48];
    std::snprintf(text, sizeof text, "%s 0x%08lX", what, static_cast<unsigned long>(code));
    return text;
}

}  // namespace

#if defined(_WIN32)
EXCEPTION_REGISTRATION_RECORD* ChainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

namespace {

// On the search pass the handler runs the filter and takes the exception:
// RtlUnwind runs the unwind pass of every frame above the record (the
// plug-in's cleanup among them), and the saved jump point resumes
// CallOrgRun. No C++ destructor runs in the frames it abandons. An exception
// raised during that unwind comes to the same record and takes the place of
// the first: the last one caught is the one reported.
struct CatchRecord {
    EXCEPTION_REGISTRATION_RECORD link;  // first: the system hands back its address
    void* jump[5];
    const Filter* filter;
    DWORD code;
    DWORD parameterCount;
    ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS];
    bool chainIntact;
};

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
    if (*record->filter) {
        (*record->filter)(Failure{record->code, {record->parameters[0], record->parameters[1]}});
    }
    RtlUnwind(establisher, nullptr, exception, nullptr);
    record->chainIntact = ChainHead() == &record->link;
    __builtin_longjmp(record->jump, 1);
}

}  // namespace

void Raise(const Failure& failure, std::exception_ptr*) {
    const ULONG_PTR words[] = {failure.parameters[0], failure.parameters[1]};
    RaiseException(failure.code, 0, 2, words);
    __builtin_unreachable();
}

Outcome CallOrgRun(OrgRunFn run, IOrganism* organism) { return CallOrgRun(run, organism, {}); }

__attribute__((noinline)) Outcome CallOrgRun(OrgRunFn run, IOrganism* organism,
                                             const Filter& filter) {
    static_assert(offsetof(CatchRecord, link) == 0);
    CatchRecord record{};
    record.link.Next = ChainHead();
    record.link.Handler = &CatchHandler;
    record.filter = &filter;
    if (__builtin_setjmp(record.jump) == 0) {
        SetChainHead(&record.link);
        run(organism);
        const bool intact = ChainHead() == &record.link;
        SetChainHead(record.link.Next);
        Outcome outcome;
        outcome.chainIntact = intact;
        return outcome;
    }
    SetChainHead(record.link.Next);
    Outcome outcome;
    outcome.chainIntact = record.chainIntact;
    outcome.failed = true;
    outcome.failure = Failure{record.code, {record.parameters[0], record.parameters[1]}};
    outcome.parameterCount = record.parameterCount;
    outcome.what = Hex("structured exception", record.code);
    return outcome;
}

#else

void Raise(const Failure& failure, std::exception_ptr* raised) {
    std::exception_ptr thrown = std::make_exception_ptr(failure);
    if (raised != nullptr) *raised = thrown;
    std::rethrow_exception(thrown);
}

// A C++ exception has no search pass that a host could hook: the filter is
// never called.
Outcome CallOrgRun(OrgRunFn run, IOrganism* organism, const Filter&) {
    return CallOrgRun(run, organism);
}

Outcome CallOrgRun(OrgRunFn run, IOrganism* organism) {
    Outcome outcome;
    try {
        run(organism);
        return outcome;
    } catch (...) {
        outcome.failed = true;
        outcome.exception = std::current_exception();
    }
    try {
        std::rethrow_exception(outcome.exception);
    } catch (const Failure& failure) {
        outcome.failure = failure;
        outcome.what = Hex("host failure", failure.code);
    } catch (const std::exception& exception) {
        // A plug-in's text, on one line as every error the programs print.
        outcome.what = "exception: " + OneLine(exception.what());
    } catch (...) {
        outcome.what = "an exception of unknown type";
    }
    return outcome;
}

#endif

}  // namespace torvasin::host
