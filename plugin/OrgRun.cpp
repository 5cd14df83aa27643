// The frame around one turn: one counted reference to the organism for the
// whole call, and a cleanup that runs on every way out. A failure raised
// inside the turn is never caught: the cleanup runs as it passes and it
// reaches the host unchanged.
#include "Behaviour.h"
#include "Exports.h"

#if defined(_WIN32)
#if !defined(__i386__)
#error "the Windows turn frame links an i386 exception registration record"
#endif
#include <unwind.h>
#include <windows.h>

#include <cstdint>
#endif

namespace {

struct TurnFrame {
    IOrganism* organism;
    torvasin::TurnNames names;

    // Safe to run twice: the names end empty and the pointer is forgotten
    // before Release, so a failing Release is never followed by another.
    void Cleanup() {
        names.occupant.Clear();
        names.own.Clear();
        IOrganism* held = organism;
        organism = nullptr;
        if (held != nullptr) held->Release();
    }
};

#if defined(_WIN32)

// A structured-exception registration record on the frame's stack. Its
// handler catches nothing: it runs the cleanup on the unwind pass, when a
// handler further up (the host's) unwinds past OrgRun.
struct UnwindRecord {
    EXCEPTION_REGISTRATION_RECORD link;  // first: the system hands back its address
    TurnFrame* frame;
    bool unwinding;  // a C++ unwind is running the cleanup
};

EXCEPTION_DISPOSITION NTAPI UnwindHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*,
                                          void*) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        static_cast<UnwindRecord*>(establisher)->frame->Cleanup();
    }
    return ExceptionContinueSearch;
}

// The head of the calling thread's registration chain, at fs:[0].
EXCEPTION_REGISTRATION_RECORD* ChainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// The record of the innermost turn on this thread's chain, or null.
UnwindRecord* InnermostRecord() {
    const auto end = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(~std::uintptr_t{0});
    for (EXCEPTION_REGISTRATION_RECORD* at = ChainHead(); at != nullptr && at != end;
         at = at->Next) {
        if (at->Handler == &UnwindHandler) return reinterpret_cast<UnwindRecord*>(at);
    }
    return nullptr;
}

// C++ exceptions of a host built with MinGW on the shared libgcc. The
// runtime's start-up registers this library's unwind tables with that
// libgcc, so the host's unwinder walks through the turn. GuardedTurn names
// this routine as its personality, and the unwinder calls it for that frame
// through the C++ ABI alone: nothing of an unwinder is linked here and no
// libgcc function is called. A host on a static libgcc never sees these
// tables; its unwinder stops at the first frame of the library and its
// exception ends in std::terminate.
//
// Both phases unwind from the innermost frame outwards, and only a frame of
// GuardedTurn unlinks a record, so the frame being unwound owns the first
// record of ours on the chain. The search phase passes over it. The cleanup
// phase runs the cleanup and unlinks the record, dropping with it any record
// of the abandoned frames above. An exception raised by the cleanup itself
// finds the record still marked: C++ cannot carry two, and the search ends
// in the host's std::terminate, as natively.
_Unwind_Reason_Code TurnPersonality(int version, _Unwind_Action actions, _Unwind_Exception_Class,
                                    _Unwind_Exception*, _Unwind_Context*) {
    UnwindRecord* record = InnermostRecord();
    if ((actions & _UA_SEARCH_PHASE) != 0) {
        const bool sound = version == 1 && record != nullptr && !record->unwinding;
        return sound ? _URC_CONTINUE_UNWIND : _URC_FATAL_PHASE1_ERROR;
    }
    if (record == nullptr) return _URC_FATAL_PHASE2_ERROR;
    record->unwinding = true;
    record->frame->Cleanup();
    SetChainHead(record->link.Next);
    return _URC_CONTINUE_UNWIND;
}

// The guarded region: exactly while this frame lives, its record is on the
// chain, and every call it makes runs inside it.
__attribute__((noinline)) void GuardedTurn(TurnFrame& frame) {
    asm(".cfi_personality 0, %c0" : : "i"(&TurnPersonality));
    UnwindRecord record{{ChainHead(), &UnwindHandler}, &frame, false};
    SetChainHead(&record.link);
    torvasin::RunTurn(*frame.organism, frame.names);
    SetChainHead(record.link.Next);
}

#else

// A C++ exception thrown by a host method unwinds through this frame: the
// destructor runs the cleanup and lets it go on. A Release that throws on
// the normal way out passes on too; one that throws while another failure
// is already unwinding ends the process, as C++ has no way to carry two.
struct UnwindGuard {
    TurnFrame& frame;
    ~UnwindGuard() noexcept(false) { frame.Cleanup(); }
};

#endif

}  // namespace

extern "C" void ORG_CALL OrgRun(IOrganism* organism) {
    if (organism == nullptr) return;
    organism->AddRef();
    TurnFrame frame{organism, {}};
#if defined(_WIN32)
    GuardedTurn(frame);
    frame.Cleanup();
#else
    UnwindGuard guard{frame};
    torvasin::RunTurn(*organism, frame.names);
#endif
}
