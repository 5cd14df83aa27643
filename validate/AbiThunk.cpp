// OrgRun called as a host calls it: on i386 through a thunk that sets and
// reads the calling convention's state around the call (Probe.h's AbiFrame).
#include "Probe.h"

#if defined(__i386__)
// TorvasinAbiCall(run, organism, frame), cdecl: calls run(organism) with the
// frame's register values loaded and the stack at the frame's alignment,
// and fills the frame with what the call left. Whatever the call did, the
// thunk returns on its own stack with its caller's registers, a clear
// direction flag, a fresh x87 unit with its caller's control word and the
// exception chain as it was. The frame's address is kept in the thread's
// ArbitraryUserPointer (fs:[0x14]) across the call, where no register the
// plug-in may spoil holds it.
asm(R"(
    .text
    .globl _TorvasinAbiCall
_TorvasinAbiCall:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 28(%esp), %eax
    movl %esp, 76(%eax)
    movl %fs:0x14, %ecx
    movl %ecx, 80(%eax)
    movl %eax, %fs:0x14
    movl 20(%esp), %ecx
    movl 24(%esp), %edx
    andl $-16, %esp
    subl $64, %esp
    addl 72(%eax), %esp
    pushl %edx
    movl %esp, 32(%eax)
    fnstcw 44(%eax)
    fnstsw 52(%eax)
    movl %fs:0, %ebx
    movl %ebx, 64(%eax)
    movl 0(%eax), %ebx
    movl 4(%eax), %esi
    movl 8(%eax), %edi
    movl 12(%eax), %ebp
    call *%ecx
    movl %fs:0x14, %eax
    movl %ebx, 16(%eax)
    movl %esi, 20(%eax)
    movl %edi, 24(%eax)
    movl %ebp, 28(%eax)
    movl %esp, 36(%eax)
    movl 76(%eax), %esp
    pushfl
    popl 40(%eax)
    fnstcw 48(%eax)
    fnstsw 56(%eax)
    fnstenv 84(%eax)
    fninit
    fldcw 44(%eax)
    cld
    movl %fs:0, %ecx
    movl %ecx, 68(%eax)
    movl 64(%eax), %ecx
    movl %ecx, %fs:0
    movl 80(%eax), %ecx
    movl %ecx, %fs:0x14
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
extern "C" void TorvasinAbiCall(OrgRunFn run, IOrganism* organism,
                                torvasin::validate::AbiFrame* frame);
#endif

namespace torvasin::validate {
namespace {

#if defined(__i386__)
thread_local OrgRunFn threadRun = nullptr;
thread_local int thunkDepth = 0;
// A turn inside another's (a nested turn) has a frame of its own: the
// outer call's frame holds where its thunk returns to.
void ORG_CALL ThunkedRun(IOrganism* organism) {
    if (thunkDepth++ == 0) {
        TorvasinAbiCall(threadRun, organism, &ThreadAbiFrame());
    } else {
        AbiFrame inner = ThreadAbiFrame();
        TorvasinAbiCall(threadRun, organism, &inner);
    }
    --thunkDepth;
}
#endif

}  // namespace

#if defined(__i386__)
AbiFrame& ThreadAbiFrame() {
    thread_local AbiFrame frame = [] {
        AbiFrame f{};
        f.inEbx = 0xB0B0B0B1u;
        f.inEsi = 0x51515152u;
        f.inEdi = 0xD1D1D1D2u;
        f.inEbp = 0xEBEBEBECu;
        f.align = 4;  // the argument pushed at a 16-byte boundary, as GCC calls
        return f;
    }();
    return frame;
}
#endif

host::Outcome CallPlugin(OrgRunFn run, IOrganism* organism) {
#if defined(__i386__)
    std::uint32_t user = 0;
    asm volatile("movl %%fs:0x14, %0" : "=r"(user));
    threadRun = run;
    const int depth = thunkDepth;
    host::Outcome outcome = host::CallOrgRun(&ThunkedRun, organism);
    thunkDepth = depth;  // a failure passes over ThunkedRun's own count
    asm volatile("movl %0, %%fs:0x14" : : "r"(user) : "memory");
    return outcome;
#else
    return host::CallOrgRun(run, organism);
#endif
}

}  // namespace torvasin::validate
