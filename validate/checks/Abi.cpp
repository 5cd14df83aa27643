// The calling convention of OrgRun on i386: the thunk of Probe.cpp sets and reads the frame.
#include "checks/Common.h"

namespace torvasin::validate {
namespace {

#if defined(__i386__)
// Turns of the world through the thunk; the first frame that fails test.
template <typename Test>
Verdict AbiTurns(const Options& options, Test test) {
    // Stops at the first turn with a problem, so a later turn's frame cannot hide it. The test
    // returns the text of the fault, or nullopt for a good frame.
    return OnSteadyWorld(options, [&](OrgRunFn run, Probe& probe, World& world) -> Verdict {
        for (std::uint32_t t = 0; t < 20; ++t) {
            world.turn = t;
            BoardTurn(t + 1, 0);
            const host::Outcome outcome = probe.Turn(run);
            // Comes before the test, so that a turn ended by a fault of the plug-in is reported as
            // that fault and its frame is not judged.
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
            if (auto failed = test(ThreadAbiFrame()))
                return Fail(*failed + " (" + TurnText(t + 1) + ")");
        }
        return Pass();
    });
}
#endif

// The checks below stay listed on other targets and return a SKIP with this text, so a report has
// the same rows everywhere.
constexpr const char* kAbiSkip = "for the i386 DLL only: run torvasin-validate.exe on it";

Verdict AbiStackPop(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // In stdcall the called function pops its argument, so esp must end 4 above its value
        // before the call. With 0x1000 before, 0x1004 is right. A cdecl function returns with
        // 0x1000: left is 4 and the message says -4 bytes. One that pops 8 returns with 0x1008:
        // left is -4 and the message says 4.
        if (f.espAfter == f.espBefore + 4) return std::nullopt;
        // The subtraction is unsigned and wraps when too much was popped; the cast turns that back
        // into a small negative number.
        const auto left = static_cast<std::int32_t>(f.espBefore + 4 - f.espAfter);
        return "OrgRun returned with esp " + std::to_string(-left) +
               " bytes from where it should be (" +
               (left == 4 ? "its 4-byte argument was left on the stack"
                          : "it popped the wrong amount") +
               ")";
    });
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

// These are the registers that a called function must preserve on i386; eax, ecx and edx are free
// to change. Only the first difference in the order of the table is reported, so further ones may
// appear once it is mended.
Verdict AbiRegisters(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        const struct {
            const char* name;
            std::uint32_t in, out;
        } kRegisters[] = {{"ebx", f.inEbx, f.outEbx},
                          {"esi", f.inEsi, f.outEsi},
                          {"edi", f.inEdi, f.outEdi},
                          {"ebp", f.inEbp, f.outEbp}};
        for (const auto& r : kRegisters) {
            if (r.in != r.out) {
                return std::string(r.name) + " was " + Hex(r.in) + " before OrgRun and " +
                       Hex(r.out) + " after it";
            }
        }
        return std::nullopt;
    });
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

Verdict AbiDirectionFlag(const Options& options) {
#if defined(__i386__)
    // This part sees the flag only at the return. Its turns must run first, as they are also what
    // gives the probe the chance to record the rule broken in the middle of a turn, which
    // RuleVerdict then looks up.
    const Verdict verdict = AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // Bit 10 of EFLAGS is the direction flag.
        if ((f.eflagsAfter & 0x400u) != 0) return "the direction flag was set when OrgRun returned";
        return std::nullopt;
    });
    if (verdict.status != Status::kPass) return verdict;
    return RuleVerdict(Rule::kDirection);
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

Verdict AbiX87(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // The control word has 16 bits, so the upper half of each field is left out. A change from
        // 0x037F to 0x027F, for one, lowers the precision from 64 to 53 bits.
        if ((f.cwAfter & 0xFFFFu) != (f.cwBefore & 0xFFFFu)) {
            return "the x87 control word was " + Hex(f.cwBefore & 0xFFFFu) + " before OrgRun and " +
                   Hex(f.cwAfter & 0xFFFFu) + " after it";
        }
        // In the 32-bit layout that fnstenv stores, the third word holds the tags: two bits for
        // each register, 3 meaning empty, so 0xFFFF is an empty stack.
        const unsigned tags = f.environment[2] & 0xFFFFu;
        // Bits 11 to 13 of the status word are the top of the stack. Comparing them also catches a
        // top that moved while every register is empty; the count is then 0.
        if (tags != 0xFFFFu || ((f.swAfter >> 11) & 7u) != ((f.swBefore >> 11) & 7u)) {
            int used = 0;
            // Tags of 0x3FFF, for example, have one pair that is not 3, so one value was left.
            for (int i = 0; i < 8; ++i) used += ((tags >> (2 * i)) & 3u) != 3u ? 1 : 0;
            std::string text = "OrgRun left ";
            text += std::to_string(used);
            text += " value(s) on the x87 register stack";
            return text;
        }
        return std::nullopt;
    });
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

Verdict AbiExceptionChain(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // Exception records live in stack frames, so a head that still points to one of OrgRun's
        // would lead the system into memory that later calls overwrite.
        if (f.chainAfter == f.chainBefore) return std::nullopt;
        return "fs:[0], the head of the exception chain, was " + Hex(f.chainBefore) +
               " before OrgRun and " + Hex(f.chainAfter) +
               " after it: a registration record was left linked";
    });
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

Verdict AbiStackAlign(const Options& options) {
#if defined(__i386__)
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    // 4 comes first as the baseline: a plug-in that fails there has a fault unrelated to
    // alignment, and its problem is returned unchanged. Only failures at the later values are put
    // down to the stack.
    for (const std::uint32_t align : {4u, 8u, 12u, 0u}) {
        ThreadAbiFrame().align = align;
        for (std::uint32_t t = 0; t < 5; ++t) {
            world.turn = t;
            const host::Outcome outcome = probe.Turn(loaded.run);
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) {
                if (align == 4) return *problem;
                // A crash becomes a FAIL here, and only the problem's message is carried over, not
                // its fix. The offsets printed are 4 for align 8, 8 for 12 and 12 for 0.
                return Fail(problem->message +
                            ", when called with the stack aligned to 4 bytes only (esp = " +
                            std::to_string((align + 12) % 16) + " mod 16 after the call)");
            }
        }
    }
    // Back to the baseline, so that later turns on this thread do not run with the last offset
    // tried.
    ThreadAbiFrame().align = 4;
    return Pass();
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

// On both targets: MXCSR is read around every turn (Probe.cpp).
Verdict AbiMxcsr(const Options& options) {
    return OnSteadyWorld(options, [](OrgRunFn run, Probe& probe, World& world) -> Verdict {
        // The turns must come before the lookup, since RuleVerdict runs nothing and only reads
        // what was recorded during them.
        if (auto problem = WorldTurns(run, probe, world, 100)) return *problem;
        return RuleVerdict(Rule::kMxcsr);
    });
}

const Check kChecks[] = {
    {"abi.stack-pop", 1, "OrgRun removes exactly its 4-byte argument from the stack (stdcall)",
     "the host's stack is off by 4 bytes after every turn otherwise",
     "declare OrgRun ORG_CALL (__stdcall)", AbiStackPop},
    {"abi.registers", 1, "OrgRun keeps ebx, esi, edi and ebp",
     "the host's compiler keeps its own values in them",
     "code in assembly must save and restore them; compiled code keeps them", AbiRegisters},
    {"abi.direction-flag", 1, "the direction flag is clear at each host call and at the return",
     "the host's string and memory copies run backwards otherwise", "end every std with a cld",
     AbiDirectionFlag},
    {"abi.x87", 1, "the x87 control word and register stack are as found at the return",
     "the host's floating point runs at another precision or overflows the register stack",
     "restore the control word (fldcw) and pop what you push (fstp)", AbiX87},
    {"abi.exception-chain", 1, "fs:[0], the head of the exception chain, is as found at the return",
     "the host's next exception runs a handler in a frame that has gone",
     "unlink every registration record before returning", AbiExceptionChain},
    {"abi.stack-align", 2, "OrgRun works when called on a stack aligned to 4 bytes only",
     "hosts built by other compilers guarantee 4 bytes, not 16",
     "build with -mstackrealign, or mark OrgRun __attribute__((force_align_arg_pointer))",
     AbiStackAlign},
    {"abi.mxcsr", 1,
     "MXCSR, the SSE unit's rounding and flush-to-zero control, is as found at "
     "the return",
     "the host's floating point rounds otherwise, or flushes its small numbers to zero",
     "restore MXCSR (ldmxcsr) before returning; compile without -ffast-math, whose start-up code "
     "sets flush-to-zero",
     AbiMxcsr},
};

}  // namespace

// The array is static, so pointers to its entries, such as the one in Result, stay valid for the
// whole run.
std::span<const Check> AbiChecks() { return kChecks; }

}  // namespace torvasin::validate
