// RulePlugin.cpp's exports: OrgRun (on i386, for the ABI rules, a frame of
// its own around the turn; for RULE_SWALLOW, the turn behind the host kit's
// catch), OrgRequiredVersion and the extra export by their rules, and on
// Windows the entry point of RULE_RELOAD and EXIT_CRASH; included once,
// after that file's turn.
#ifndef TORVASIN_TESTS_VALIDATE_RULE_EXPORTS_H
#define TORVASIN_TESTS_VALIDATE_RULE_EXPORTS_H

#if defined(RULE_SWALLOW)
#include "CallOrgRun.h"
#endif

extern "C" {

#if defined(__i386__) &&                                                                    \
    (defined(RULE_ABI_POP) || defined(RULE_ABI_REGISTERS) || defined(RULE_ABI_DIRECTION) || \
     defined(RULE_ABI_X87) || defined(RULE_ABI_CHAIN) || defined(RULE_ABI_ALIGN))
void ORG_CALL RuleTurn(IOrganism* organism) { Turn(organism); }

#if defined(RULE_ABI_POP)
#define RULE_EPILOGUE "ret\n"
#elif defined(RULE_ABI_REGISTERS)
#define RULE_EPILOGUE "movl $0x12345678, %ebx\n ret $4\n"
#elif defined(RULE_ABI_DIRECTION)
#define RULE_EPILOGUE "std\n ret $4\n"
#elif defined(RULE_ABI_X87)
#define RULE_EPILOGUE "fld1\n ret $4\n"
#elif defined(RULE_ABI_CHAIN)
// A registration record linked in a frame that then returns.
#define RULE_EPILOGUE                                                                     \
    "subl $8, %esp\n movl %fs:0, %eax\n movl %eax, (%esp)\n movl $_RuleTurn@4, 4(%esp)\n" \
    " movl %esp, %fs:0\n addl $8, %esp\n ret $4\n"
#else
#define RULE_EPILOGUE "ret $4\n"
#endif
#if defined(RULE_ABI_ALIGN)
// Reads its argument with an instruction that needs 16-byte alignment.
#define RULE_PROLOGUE "movaps 4(%esp), %xmm0\n"
#else
#define RULE_PROLOGUE ""
#endif
asm(".text\n .globl _OrgRun@4\n_OrgRun@4:\n" RULE_PROLOGUE
    " pushl 4(%esp)\n call _RuleTurn@4\n" RULE_EPILOGUE);
#elif defined(RULE_SWALLOW)
void ORG_CALL RuleTurn(IOrganism* organism) { Turn(organism); }
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    torvasin::host::CallOrgRun(&RuleTurn, organism);
}
#else
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) { Turn(organism); }
#endif

#if defined(RULE_EXTRA_EXPORT)
ORG_EXPORT std::int32_t ORG_CALL OrgExtra() { return 1; }
#endif

#if !defined(RULE_NO_VERSION_EXPORT)
#if defined(RULE_VERSION)
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return RULE_VERSION; }
#else
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return kOrgInterfaceVersion; }
#endif
#endif

#if defined(_WIN32) && (defined(RULE_RELOAD) || defined(EXIT_CRASH))
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID ending) {
#if defined(RULE_RELOAD)
    if (reason == DLL_PROCESS_ATTACH) AddCopies(1);
    if (reason == DLL_PROCESS_DETACH) AddCopies(-1);
#endif
#if defined(EXIT_CRASH)
    // Wine's loader catches a fault in a library's entry point: the process
    // ends the way a crash ends it instead, with the fault's code.
    if (reason == DLL_PROCESS_DETACH && ending != nullptr) {
        TerminateProcess(GetCurrentProcess(), EXCEPTION_ACCESS_VIOLATION);
    }
#else
    (void)ending;
#endif
    return TRUE;
}
#endif
}

#endif
