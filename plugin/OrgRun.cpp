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
#include <windows.h>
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
    UnwindRecord record{{ChainHead(), &UnwindHandler}, &frame};
    SetChainHead(&record.link);
    torvasin::RunTurn(*organism, frame.names);
    SetChainHead(record.link.Next);
    frame.Cleanup();
#else
    UnwindGuard guard{frame};
    torvasin::RunTurn(*organism, frame.names);
#endif
}
