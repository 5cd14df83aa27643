#include "Child.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Board.h"
#include "BoundedText.h"
#include "Confinement.h"
#include "Probe.h"
#include "Sandbox.h"
#include "Slots.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace torvasin::validate {
namespace {

// The verdict of a fault: a rule broken on a text answer (Probe.h), the
// check's own when it expects one, a crash otherwise.
void WriteFault(const char* what, const void* address, bool memory, bool write) {
    Board* board = CurrentBoard();
    if (board == nullptr || Load(board->done) != 0) return;
    BoundedText line(board->message, sizeof board->message);
    const char* fix = nullptr;
    if (memory && DescribeTextFault(address, write, board->message, sizeof board->message, &fix)) {
        board->status = static_cast<std::uint32_t>(Status::kFail);
        BoundedText(board->fix, sizeof board->fix) << fix;
    } else if (const ExpectedFault* expected = CurrentExpectedFault()) {
        board->status = static_cast<std::uint32_t>(expected->status);
        line << expected->message << " (" << what << ")";
    } else {
        board->status = static_cast<std::uint32_t>(Status::kCrash);
        line << what;
    }
    Store(board->done, 1);
}

}  // namespace

Verdict WithRulesBroken(const Check& check, Verdict verdict) {
    Board* board = CurrentBoard();
    const std::vector<Violation> seen = Violations();
    std::uint32_t rules = 0;
    std::string message;
    const char* fix = nullptr;
    for (const Violation& v : seen) {
        const std::uint32_t bit = 1u << static_cast<unsigned>(v.rule);
        if ((rules & bit) != 0) continue;
        rules |= bit;
        if (std::string(RuleCheck(v.rule)) == check.name) continue;
        message += (message.empty() ? "rule broken: " : "; and: ") + v.message;
        if (v.turn != 0) message += ", in turn " + std::to_string(v.turn);
        if (v.seed != 0) {
            char seed[64];
            std::snprintf(seed, sizeof seed, " (replay it with --reproduce 0x%llX)",
                          static_cast<unsigned long long>(v.seed));
            message += seed;
        }
        message += " (" + std::string(RuleCheck(v.rule)) + "'s rule)";
        if (fix == nullptr) fix = RuleFix(v.rule);
    }
    if (board != nullptr) board->rules = rules;
    // The check's own rule broken: the hint for that rule.
    if (verdict.status == Status::kFail && verdict.fix.empty()) {
        for (const Violation& v : seen) {
            if (std::string(RuleCheck(v.rule)) == check.name) {
                verdict.fix = RuleFix(v.rule);
                break;
            }
        }
    }
    if (message.empty() || (verdict.status != Status::kPass && verdict.status != Status::kWarn))
        return verdict;
    if (board != nullptr) board->rulesOnly = 1;
    return Verdict{Status::kFail, message, verdict.info, fix};
}

namespace {

void WriteVerdict(const Verdict& verdict) {
    Board* board = CurrentBoard();
    if (Load(board->done) != 0) return;
    board->status = static_cast<std::uint32_t>(verdict.status);
    std::snprintf(board->message, sizeof board->message, "%s", verdict.message.c_str());
    std::snprintf(board->info, sizeof board->info, "%s", verdict.info.c_str());
    std::snprintf(board->fix, sizeof board->fix, "%s", verdict.fix.c_str());
    Store(board->done, 1);
}

#if defined(_WIN32)
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    char what[96];
    BoundedText line(what, sizeof what);
    line << "exception ";
    line.Number(record->ExceptionCode, 16) << " outside a turn";
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        line << " (address ";
    const bool memory =
        record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2;
    const void* address =
        memory ? reinterpret_cast<const void*>(record->ExceptionInformation[1]) : nullptr;
    if (memory) line.Number(reinterpret_cast<std::uintptr_t>(address), 16) << ")";
    const bool write = memory && record->ExceptionInformation[0] == 1;
    WriteFault(what, address, memory, write);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort(), std::terminate's end, raises SIGABRT in the C runtime, which the
// plug-in shares (msvcrt.dll); unhandled, the process exits with status 3.
void OnAbort(int) {
    WriteFault("SIGABRT (the process aborted, e.g. by std::terminate)", nullptr, false, false);
    TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace

void InstallFaultHandlers() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&OnUnhandled);
    std::signal(SIGABRT, &OnAbort);
}
#else
void OnSignal(int signal, siginfo_t* info, void* context) {
    char what[96];
    BoundedText line(what, sizeof what);
    line << "SIG" << (sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?");
    // A fault of the processor has an address; a signal sent has none.
    const bool memory = (signal == SIGSEGV || signal == SIGBUS) && info->si_code > 0;
    if (memory) line << " (address ";
    if (memory) line.Number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16) << ")";
    if (signal == SIGABRT) line << " (the process aborted, e.g. by std::terminate)";
    bool write = false;
#if defined(__x86_64__) || defined(__i386__)
    // The page fault's error code: bit 1 is set for a write.
    write = memory && (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
#endif
    if (CurrentBoard() == nullptr) {
        // --reproduce: the turn's end, on its own line, and a failed run.
        BoundedText(what + std::strlen(what), sizeof what - std::strlen(what)) << "\n";
        const ssize_t written = ::write(1, "CRASH ", 6) + ::write(1, what, std::strlen(what));
        (void)written;
        _exit(1);
    }
    WriteFault(what, memory ? info->si_addr : nullptr, memory, write);
    _exit(128 + signal);
}

}  // namespace

void InstallFaultHandlers() {
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP})
        sigaction(signal, &action, nullptr);
}
#endif

void RunChild(const Options& given, const std::string& name, const std::string& boardPath) {
    // The board's folder is the run's own, removed when the run ends.
    Options options = given;
    options.scratch = std::filesystem::path(boardPath).parent_path().string();
    MappedBoard board = MappedBoard::Open(boardPath);
    UseBoard(&*board);
    InstallFaultHandlers();
    const Check* check = FindCheck(name);
    if (check == nullptr) {
        WriteVerdict(Verdict{Status::kFail, "no check " + name, {}});
        std::_Exit(0);
    }
    Verdict verdict;
    try {
        ConfineCheck(check->confinement, options.sandboxOff);
        verdict = WithRulesBroken(*check, check->run(options));
    } catch (const host::sandbox::SandboxError& error) {
        // Not run outside the sandbox it was to have.
        verdict =
            Verdict{Status::kSkip, std::string("the sandbox cannot be set up here: ") +
                                       error.what() + " (--no-sandbox runs the check without it)"};
    }
    WriteVerdict(verdict);
    std::fflush(nullptr);
    // Nothing after the verdict can change it: the process ends here.
    std::_Exit(0);
}

}  // namespace torvasin::validate
