/* OrgGuardedTurn: runs a turn so that its cleanup runs on every way out,
 * also when a host stops the turn by raising a failure from one of its
 * methods. Natively that failure is a C++ exception, which runs C++
 * destructors and, in C built with -fexceptions, GCC's cleanup attribute.
 * A Windows host raises a structured exception instead, which abandons the
 * frames it passes: nothing of theirs runs. This header links a
 * registration record on the turn's frame whose handler runs the cleanup
 * when the host unwinds past it; the failure itself goes on unchanged.
 *
 * Usage, in C or C++:
 *     static void Body(IOrganism* self, void* state) { ... the turn ... }
 *     static void Cleanup(void* state) { ... give back what state holds ... }
 *     OrgGuardedTurn(self, Body, Cleanup, &state);   then, on the normal way
 *     out, Cleanup(&state) once more, or the cleanup attribute does it.
 * The cleanup may run twice: it forgets what it has given back. */
#ifndef ORG_TURN_GUARD_H
#define ORG_TURN_GUARD_H

#include "OrgInterface.h"

typedef void (*OrgTurnBody)(IOrganism* self, void* state);
typedef void (*OrgTurnCleanup)(void* state);

#if defined(_WIN32) && defined(__i386__)
#include <windows.h>

/* A registration record on the stack; the system hands its address to the
 * handler, so the cleanup and its state follow the link. */
struct OrgUnwindRecord {
    EXCEPTION_REGISTRATION_RECORD link;
    OrgTurnCleanup cleanup;
    void* state;
};

/* Catches nothing: on the unwind pass, when a handler further up (the
 * host's) unwinds past the turn, it runs the cleanup. */
static EXCEPTION_DISPOSITION NTAPI OrgUnwindHandler(EXCEPTION_RECORD* exception, void* establisher,
                                                    CONTEXT* context, void* dispatcher) {
    (void)context;
    (void)dispatcher;
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        struct OrgUnwindRecord* record = (struct OrgUnwindRecord*)establisher;
        record->cleanup(record->state);
    }
    return ExceptionContinueSearch;
}

/* The record is on the thread's chain (fs:[0]) exactly while the body runs. */
static __attribute__((noinline)) void OrgGuardedTurn(IOrganism* self, OrgTurnBody body,
                                                     OrgTurnCleanup cleanup, void* state) {
    struct OrgUnwindRecord record;
    EXCEPTION_REGISTRATION_RECORD* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    record.link.Next = head;
    record.link.Handler = (PEXCEPTION_ROUTINE)&OrgUnwindHandler;
    record.cleanup = cleanup;
    record.state = state;
    __asm__ volatile("movl %0, %%fs:0" : : "r"(&record.link) : "memory");
    body(self, state);
    __asm__ volatile("movl %0, %%fs:0" : : "r"(record.link.Next) : "memory");
}

#else

static inline void OrgGuardedTurn(IOrganism* self, OrgTurnBody body, OrgTurnCleanup cleanup,
                                  void* state) {
    (void)cleanup;
    body(self, state);
}

#endif

#endif /* ORG_TURN_GUARD_H */
