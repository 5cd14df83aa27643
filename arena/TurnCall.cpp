#include "TurnCall.h"

#include <cstddef>
#include <cstdio>
#include <exception>

#include "Slots.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::arena {
namespace {

std::string DescribeArenaFailure(int slot, std::uint32_t call) {
    return "the arena raised a failure in " + std::string(SlotName(slot)) + ", call " +
           std::to_string(call);
}

#if defined(_WIN32)

// A registration record of the arena's own. On the search pass its handler
// takes the exception: RtlUnwind runs the unwind pass of every frame above
// it (the plug-in's cleanup among them), and the saved jump point resumes
// CallTurn. No C++ destructor runs in the frames it abandons.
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

std::string Describe(const CatchRecord& record) {
    if (record.code == kArenaFailureCode && record.parameterCount == 2) {
        return DescribeArenaFailure(static_cast<int>(record.parameters[0]),
                                    static_cast<std::uint32_t>(record.parameters[1]));
    }
    char text[48];
    std::snprintf(text, sizeof text, "structured exception 0x%08lX",
                  static_cast<unsigned long>(record.code));
    return text;
}

#endif

}  // namespace

#if defined(_WIN32)

void RaiseArenaFailure(int slot, std::uint32_t call) {
    const ULONG_PTR parameters[] = {static_cast<ULONG_PTR>(slot), call};
    RaiseException(kArenaFailureCode, 0, 2, parameters);
    __builtin_unreachable();
}

__attribute__((noinline)) TurnOutcome CallTurn(OrgRunFn run, IOrganism* organism) {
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
    return {true, Describe(record)};
}

#else

void RaiseArenaFailure(int slot, std::uint32_t call) { throw ArenaFailure{slot, call}; }

TurnOutcome CallTurn(OrgRunFn run, IOrganism* organism) {
    try {
        run(organism);
    } catch (const ArenaFailure& failure) {
        return {true, DescribeArenaFailure(failure.slot, failure.call)};
    } catch (const std::exception& exception) {
        return {true, std::string("exception: ") + exception.what()};
    } catch (...) {
        return {true, "an exception of unknown type"};
    }
    return {};
}

#endif

}  // namespace torvasin::arena
