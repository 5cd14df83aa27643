/*
 * Judges a plug-in by a table of checks, each a function that takes the options and returns a
 * Verdict. On the usual path Load opens the plug-in, a Probe is made over a source of answers,
 * turns of OrgRun run through it, Unexpected sorts each outcome, and FirstViolation tells which
 * interface rule was broken on the way. BoardTurn and BoardPhase note the progress as a check
 * goes. expectedFault and checkingAnswers are process-wide state, given out by
 * CurrentExpectedFault and CheckingAnswers. Reproduce stands beside the table and replays one
 * random turn from its seed, printing the calls.
 */
#include "Checks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "Answers.h"
#include "Image.h"
#include "Library.h"
#include "Probe.h"
#include "Slots.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's (sanitizer/allocator_interface.h, which GCC does not
// install): recycles the quarantine and gives free memory back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace torvasin::validate {
namespace {

namespace fs = std::filesystem;

// Non-null just while a check makes a call that may well fault; it holds the verdict for that
// fault. RobustNullOrganism sets it right before the call and clears it right after, so that a
// fault elsewhere is not taken for the expected one.
const ExpectedFault* expectedFault = nullptr;
// Set by InterfaceAnswers and not cleared again, so it holds for the rest of the process.
bool checkingAnswers = false;

Verdict Pass(std::string info = {}) { return {Status::kPass, {}, std::move(info)}; }
Verdict Fail(std::string message) { return {Status::kFail, std::move(message), {}}; }
Verdict Warn(std::string message) { return {Status::kWarn, std::move(message), {}}; }
Verdict Skip(std::string message) { return {Status::kSkip, std::move(message), {}}; }
[[maybe_unused]] Verdict Crash(std::string message) {
    return {Status::kCrash, std::move(message), {}};
}

// Pads to 8 digits but does not cut: 0x14C gives 0x0000014C, and a 64-bit seed prints up to 16
// digits. The longest text, the prefix, 16 digits and the terminator, takes 19 of the 24 bytes.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

bool IsDll(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, hence the unsigned char in the
    // lambda: a path may hold bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dll";
}

// The plug-in loaded for a check, with OrgRun found; a verdict instead when
// it cannot be.
struct Loaded {
    // Null when the system could not load the plug-in. It must stay alive while run is used, since
    // unloading takes the code away.
    std::unique_ptr<host::Library> library;
    OrgRunFn run = nullptr;
    // Set whenever run is null. If library is set as well, the plug-in did load but has no OrgRun,
    // so a check that can do without OrgRun tests library instead.
    std::optional<Verdict> problem;
};

Loaded Load(const std::string& path) {
    Loaded loaded;
    try {
        loaded.library = std::make_unique<host::Library>(path, "plug-in");
    } catch (const host::LoadError& error) {
        // A skip rather than a failure: library.loads reports the cause, and the checks that come
        // through here do not count it again.
        loaded.problem = Skip(std::string(error.what()) + " (see library.loads)");
        return loaded;
    }
    loaded.run = loaded.library->Run();
    if (loaded.run == nullptr)
        loaded.problem = Skip("the plug-in does not export OrgRun (see library.exports)");
    return loaded;
}

// What a turn's outcome says beyond the host's own failure: a crash of the
// plug-in caught as a structured exception, or an exception of its own.
std::optional<Verdict> Unexpected(const host::Outcome& outcome, const Probe& probe,
                                  const std::string& where) {
    if (!outcome.failed) return std::nullopt;
    // The probe's own failure coming back out of OrgRun is what should happen, so it is no problem
    // here. The test of raised matters: the same code without a raise by the probe came from the
    // plug-in itself, and falls through to the failure at the end.
    if (probe.raised && outcome.failure && outcome.failure->code == kFailureCode)
        return std::nullopt;
#if defined(_WIN32)
    // A failure with another code counts as a crash. For an access violation Windows gives two
    // parameters: the first is 0 for a read, the second is the address touched.
    if (outcome.failure && outcome.failure->code != kFailureCode) {
        std::string text = outcome.what + " in OrgRun, " + where;
        if (outcome.failure->code == EXCEPTION_ACCESS_VIOLATION) {
            text += " (" +
                    std::string(outcome.failure->parameters[0] == 0 ? "reading" : "writing") +
                    " address " + Hex(outcome.failure->parameters[1]) + ")";
        }
        return Crash(text);
    }
#endif
    // Reached for an exception that carries no failure record, and for one that bears the host's
    // code without the probe having raised it; natively also for one with any other code.
    return Fail("OrgRun let an exception of its own out (" + outcome.what + "), " + where +
                ": a plug-in raises no failure of its own");
}

std::string TurnText(std::uint32_t turn) { return "turn " + std::to_string(turn); }

// Runs turns of the world on one probe; the first problem of a turn ends it.
std::optional<Verdict> WorldTurns(OrgRunFn run, Probe& probe, World& world, std::uint32_t turns,
                                  std::uint32_t first = 0) {
    // first lets a caller go on where an earlier run stopped: 45000 turns from 10000 run t from
    // 10000 to 54999, so the world does not start its pattern over.
    for (std::uint32_t t = first; t < first + turns; ++t) {
        world.turn = t;
        // The board counts from 1, because its turn 0 means that none is running.
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probe.Turn(run);
        if (auto problem =
                Unexpected(outcome, probe, "in " + TurnText(t + 1) + " of the steady world")) {
            return problem;
        }
    }
    // Marks that no turn is running, so that time spent between two runs is not put down to the
    // last turn. After a problem the board keeps the failing turn's number instead.
    BoardTurn(0, 0);
    return std::nullopt;
}

// The first violation of the rule as the check's failure.
Verdict RuleVerdict(Rule rule, const std::string& prefix = {}) {
    // Judges by what the turns have recorded up to now, so it belongs after the last of them.
    if (const auto violation = FirstViolation(rule)) return Fail(prefix + violation->message);
    return Pass();
}

// --- Library

Verdict LibraryLoads(const Options& options) {
    // Loads directly and not through Load, because here a LoadError is the very thing to report
    // and must be a failure, not a skip.
    try {
        host::Library library(options.plugin, "plug-in");
        return Pass();
    } catch (const host::LoadError& error) {
        return Fail(error.what());
    }
}

Verdict LibraryExports(const Options& options) {
    Loaded loaded = Load(options.plugin);
    // Tests library, not problem: Load also sets problem when OrgRun is missing, and that is a
    // case this check has to report itself, as a failure.
    if (loaded.library == nullptr) return *loaded.problem;
    std::string missing;
    for (const char* name : {"OrgRun", "OrgRequiredVersion"}) {
        if (loaded.library->Symbol(name) == nullptr)
            missing += missing.empty() ? name : std::string(" and ") + name;
    }
    if (!missing.empty()) return Fail("the plug-in does not export " + missing + " by name");
#if defined(_WIN32)
    // Both names are known to resolve by now, so two null results cannot pass as equal. Comparing
    // the addresses shows that the ordinal leads to the same function as the name.
    if (loaded.library->Ordinal(1) != loaded.library->Symbol("OrgRun")) {
        return Fail("ordinal 1 is not OrgRun");
    }
    if (loaded.library->Ordinal(2) != loaded.library->Symbol("OrgRequiredVersion")) {
        return Fail("ordinal 2 is not OrgRequiredVersion");
    }
#endif
    return Pass();
}

Verdict LibraryVersion(const Options& options) {
    Loaded loaded = Load(options.plugin);
    // A plug-in without OrgRun can still be asked for its version, so a missing OrgRun does not
    // end the check here.
    if (loaded.library == nullptr) return *loaded.problem;
    const OrgRequiredVersionFn version = loaded.library->RequiredVersion();
    if (version == nullptr)
        return Skip("the plug-in does not export OrgRequiredVersion (see library.exports)");
    const std::uint32_t first = version();
    if (first != kOrgInterfaceVersion) {
        return Fail("OrgRequiredVersion returns " + Hex(first) +
                    "; hosts of this interface provide " + Hex(kOrgInterfaceVersion) +
                    " and refuse any other");
    }
    // These calls come after the first one above, so i = 0 is the second call; hence i + 2 in the
    // message.
    for (int i = 0; i < 1000; ++i) {
        if (const std::uint32_t again = version(); again != first) {
            return Fail("OrgRequiredVersion returned " + Hex(first) + ", then " + Hex(again) +
                        " at call " + std::to_string(i + 2));
        }
    }
    return Pass();
}

bool SystemDll(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const kSystem[] = {
        "kernel32.dll", "kernelbase.dll", "ntdll.dll",    "msvcrt.dll",  "ucrtbase.dll",
        "user32.dll",   "gdi32.dll",      "advapi32.dll", "shell32.dll", "ole32.dll",
        "oleaut32.dll", "ws2_32.dll",     "winmm.dll",    "bcrypt.dll",  "crypt32.dll",
        "comctl32.dll", "comdlg32.dll",   "version.dll",  "shlwapi.dll", "psapi.dll",
        "dbghelp.dll",  "secur32.dll",    "rpcrt4.dll",   "imm32.dll",   "setupapi.dll",
        "iphlpapi.dll", "userenv.dll"};
    // These are API sets, names that the Windows loader itself maps to a system DLL. There are too
    // many to list, so the prefix decides.
    if (name.rfind("api-ms-win-", 0) == 0) return true;
    return std::find(std::begin(kSystem), std::end(kSystem), name) != std::end(kSystem);
}

Verdict LibraryImports(const Options& options) {
    if (!IsDll(options.plugin)) return Skip("for a Windows DLL only");
    std::string error;
    // Works on the file and does not load it, so a DLL can be checked on a system that could not
    // run it.
    const auto image = support::ReadPeImage(options.plugin, error);
    if (!image) return Fail("the file is no PE32 image: " + error);
    if (image->machine != 0x14C)
        return Fail("the image is for machine " + Hex(image->machine) + ", not i386 (0x14C)");
    if (!image->dll) return Fail("the image is not marked as a DLL");
    std::string foreign;
    for (const auto& import : image->imports) {
        if (!SystemDll(import.library)) foreign += (foreign.empty() ? "" : ", ") + import.library;
    }
    if (!foreign.empty()) {
        return Fail("the DLL imports from " + foreign + ", which a user's machine does not have");
    }
    return Pass();
}

Verdict LibraryReload(const Options& options) {
    const fs::path original(options.plugin);
    // A second path is needed because the system's loader hands back the module already loaded
    // when asked for the same file twice. The number, from the seed and the clock, makes it
    // unlikely that two runs at once choose the same name.
    const fs::path copy =
        fs::temp_directory_path() /
        ("torvasin-validate-" + std::to_string(Mix(options.seed ^ SteadyMs()) % 1000000) + "-" +
         original.filename().string());
    std::error_code error;
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error);
    if (error) return Skip("cannot copy the plug-in to " + copy.string() + ": " + error.message());
    // Deletes the copy on each way out from here. It is declared before the try block, so the
    // libraries inside it are gone when it runs; Windows does not delete a DLL that is still
    // loaded.
    struct Removed {
        fs::path path;
        // The error goes unreported, as an exception leaving a destructor would end the process.
        ~Removed() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removed{copy};
    // Plays one turn on a world and a probe of its own, so that no answers or counts carry over
    // from one copy to the next.
    const auto plays = [](OrgRunFn run, const char* which) -> std::optional<Verdict> {
        World world;
        Probe& probe = Probe::Make(world);
        const host::Outcome outcome = probe.Turn(run);
        if (auto problem = Unexpected(outcome, probe, std::string("in the turn of ") + which))
            return problem;
        // A turn without a call would otherwise pass unnoticed: a copy that finds itself already
        // in use and returns at once has not played.
        if (probe.calls == 0) return Fail(std::string(which) + " made no call in its turn");
        return std::nullopt;
    };
    try {
        host::Library first(original.string(), "plug-in");
        host::Library second(copy.string(), "the copy of the plug-in");
        if (first.Run() == nullptr || second.Run() == nullptr)
            return Skip("the plug-in does not export OrgRun (see library.exports)");
        if (auto problem = plays(first.Run(), "the first copy (a second loaded beside it)"))
            return *problem;
        if (auto problem = plays(second.Run(), "the second copy (loaded beside the first)"))
            return *problem;
        // The first copy has to be gone before it is loaded again, or the loader would just count
        // one more reference and the plug-in would keep its old state.
        first.Unload();
        second.Unload();
        first.Load();
        // Run() is asked again because the module may now lie at another address, which would make
        // the earlier pointer stale.
        if (auto problem = plays(first.Run(), "the plug-in loaded again after unloading"))
            return *problem;
    } catch (const host::LoadError& loadError) {
        // A failure and not a skip, since loading side by side and again is what this check is
        // about.
        return Fail(loadError.what());
    }
    return Pass();
}

// --- Calling convention

#if defined(__i386__)
// Turns of the world through the thunk; the first frame that fails test.
template <typename Test>
Verdict AbiTurns(const Options& options, Test test) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    for (std::uint32_t t = 0; t < 20; ++t) {
        world.turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probe.Turn(loaded.run);
        // Looked at before the frame: a turn that crashed is reported as a crash, and its
        // registers are not judged.
        if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
        if (auto failed = test(ThreadAbiFrame()))
            return Fail(*failed + " (" + TurnText(t + 1) + ")");
    }
    return Pass();
}
#endif

// Given by the abi checks in a build that is not for i386, where the frame they look at does not
// exist.
constexpr const char* kAbiSkip = "for the i386 DLL only: run torvasin-validate.exe on it";

Verdict AbiStackPop(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // stdcall leaves the argument to the callee, so esp must end 4 above espBefore. If the
        // argument stays, espAfter equals espBefore, left is 4 and the text says -4 bytes; if 8
        // bytes are popped, left is -4 and the text says 4.
        if (f.espAfter == f.espBefore + 4) return std::nullopt;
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

Verdict AbiRegisters(const Options& options) {
#if defined(__i386__)
    return AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // These four are the callee's to preserve under stdcall. eax, ecx and edx may change
        // freely, so they are not compared.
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
    const Verdict verdict = AbiTurns(options, [](const AbiFrame& f) -> std::optional<std::string> {
        // Bit 10 of eflags is the direction flag.
        if ((f.eflagsAfter & 0x400u) != 0) return "the direction flag was set when OrgRun returned";
        return std::nullopt;
    });
    // The frame shows the flag at the return alone. The rule covers the host calls inside the
    // turns, so a pass needs both, and the turns must have run before the rule is asked.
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
        // The control word is 16 bits wide; the upper half of the field is masked off so that it
        // cannot make a difference.
        if ((f.cwAfter & 0xFFFFu) != (f.cwBefore & 0xFFFFu)) {
            return "the x87 control word was " + Hex(f.cwBefore & 0xFFFFu) + " before OrgRun and " +
                   Hex(f.cwAfter & 0xFFFFu) + " after it";
        }
        const unsigned tags = f.environment[2] & 0xFFFFu;
        // The tag word has two bits for each of the eight registers, 3 meaning empty, so 0xFFFF is
        // an empty stack. One value left in register 7 makes it 0x3FFF, and used becomes 1. Bits
        // 11 to 13 of the status word hold the top of the stack, which must be back where it was
        // as well.
        if (tags != 0xFFFFu || ((f.swAfter >> 11) & 7u) != ((f.swBefore >> 11) & 7u)) {
            int used = 0;
            for (int i = 0; i < 8; ++i) used += ((tags >> (2 * i)) & 3u) != 3u ? 1 : 0;
            return "OrgRun left " + std::to_string(used) + " value(s) on the x87 register stack";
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
        // On 32-bit Windows a registration record lies on the stack of the function that linked
        // it, so the head must be back at the caller's record once that function has returned.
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
    for (const std::uint32_t align : {4u, 8u, 12u, 0u}) {
        ThreadAbiFrame().align = align;
        for (std::uint32_t t = 0; t < 5; ++t) {
            world.turn = t;
            const host::Outcome outcome = probe.Turn(loaded.run);
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) {
                // With 4, the first round, the problem is passed on as it is, since the alignment
                // has not been varied yet. In the later rounds turns 1 to 5 have already gone well
                // at 4, so the problem is put down to the alignment and becomes a failure, even if
                // it was a crash.
                if (align == 4) return *problem;
                return Fail(problem->message +
                            ", when called with the stack aligned to 4 bytes only (esp = " +
                            std::to_string((align + 12) % 16) + " mod 16 after the call)");
            }
        }
    }
    // The frame belongs to the thread and outlives the check, so align goes back to the value of
    // the first round.
    ThreadAbiFrame().align = 4;
    return Pass();
#else
    (void)options;
    return Skip(kAbiSkip);
#endif
}

// --- The interface's discipline

// Turns of the world alternating between organisms, then the rule's verdict.
Verdict DisciplineTurns(const Options& options, std::optional<Rule> rule, std::uint32_t organisms,
                        std::uint32_t turns, bool guard = false) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    // Each world sits in an allocation of its own: a probe is made over its address, and the
    // vector may move its elements when it grows.
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<Probe*> probes;
    for (std::uint32_t i = 0; i < organisms; ++i) {
        worlds.push_back(std::make_unique<World>());
        // Organism i answers with entry i % 3, so it takes three organisms to try them all. A
        // plug-in that calls Release until it returns 0, or takes 0xFFFFFFFF for an error, is led
        // astray by one of them.
        static constexpr std::uint32_t kRefResults[] = {
            0, 1, 0xFFFFFFFFu};  // what AddRef and Release return
        worlds.back()->refResult = kRefResults[i % 3];
        probes.push_back(&Probe::Make(*worlds.back()));
        probes.back()->guardTexts = guard;
    }
    for (std::uint32_t t = 0; t < turns; ++t) {
        // The organisms take turns: with two, even t goes to the first and odd t to the second. A
        // pointer kept from the turn before then belongs to another organism, which tells a stale
        // pointer from the right one.
        const std::uint32_t i = t % organisms;
        worlds[i]->turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probes[i]->Turn(loaded.run);
        if (auto problem = Unexpected(outcome, *probes[i], "in " + TurnText(t + 1))) {
#if defined(_WIN32)
            // This has to come before the general return: the fault is then named by its cause,
            // the read of a text no longer valid, with the slot and call that gave it. Without
            // guard, or for an address outside the retired texts, the problem is reported as it
            // stands.
            int slot = 0;
            std::uint32_t call = 0;
            if (guard && outcome.failure && outcome.failure->code == EXCEPTION_ACCESS_VIOLATION &&
                InRetiredText(reinterpret_cast<const void*>(outcome.failure->parameters[1]), slot,
                              call)) {
                return Fail(std::string("OrgRun read ") + host::SlotName(slot) +
                            "'s answer (call " + std::to_string(call) +
                            ") after its next host call, in " + TurnText(t + 1) +
                            ": a text answer is valid only until the next call");
            }
#endif
            return *problem;
        }
        // Without a rule the turns are judged by Unexpected alone, for a breach that shows as a
        // fault and not as a recorded violation.
        if (!rule) continue;
        if (const auto v = FirstViolation(*rule))
            return Fail(v->message + " (" + TurnText(t + 1) + ")");
    }
    // Gives a thread that the plug-in may have left behind 50 ms to make a late call, which the
    // last look at the rule can then catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return rule ? RuleVerdict(*rule, "after the last turn: ") : Pass();
}

Verdict InterfaceThis(const Options& options) {
    return DisciplineTurns(options, Rule::kThis, 2, 40);
}
Verdict InterfaceSlots(const Options& options) {
    return DisciplineTurns(options, Rule::kSlots, 1, 40);
}
Verdict InterfaceReferences(const Options& options) {
    // With three organisms each result of AddRef and Release is tried, in 20 of the 60 turns each.
    return DisciplineTurns(options, Rule::kReferences, 3, 60);
}
Verdict InterfaceLateCall(const Options& options) {
    return DisciplineTurns(options, Rule::kLateCall, 2, 40);
}
Verdict InterfaceAnswers(const Options& options) {
    // Set before the plug-in is loaded, so it already holds when the first answer is given. A read
    // of an old text makes no host call that a rule could record, so no rule is passed on.
    checkingAnswers = true;
    return DisciplineTurns(options, std::nullopt, 2, 40, true);
}

// --- Robustness

Verdict RobustFailures(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    // Keeps the first warning while the loop goes on, so that a real failure under a later plan
    // still decides the verdict.
    std::optional<Verdict> warning;
    std::vector<FailurePlan> plans;
    for (int slot = 0; slot < kOrgSlotCount; ++slot) {
        if (!host::IsUsed(slot)) continue;
        // The fields are the slot, the number of the call counted from 0, and whether each call
        // fails. So a slot gets two plans, one for its first call and one for its second; the last
        // plan of all names no slot, as it applies to all of them.
        plans.push_back({slot, 0, false});
        plans.push_back({slot, 1, false});
    }
    plans.push_back({-1, 0, true});
    std::uint32_t turn = 0;
    for (const FailurePlan& plan : plans) {
        // The world gets the number counted from 0; after the increment the same variable is the
        // board's number, counted from 1.
        world.turn = turn++;
        probe.failure = plan;
        const std::string where = plan.everyCall
                                      ? std::string("a host whose every call fails")
                                      : "the failure of call " + std::to_string(plan.nth + 1) +
                                            " of " + host::SlotName(plan.slot);
        BoardPhase(where);
        BoardTurn(turn, 0);
        const host::Outcome outcome = probe.Turn(loaded.run);
        // Taken back before the outcome is judged, so that a plan covers exactly one turn.
        probe.failure.reset();
        if (auto problem = Unexpected(outcome, probe, "with " + where)) return *problem;
        // The turn did not make the call that was to fail, for example the second call of a slot
        // it uses once, so there is nothing to judge.
        if (!probe.raised) continue;
        if (!outcome.failed)
            return Fail("OrgRun returned normally after " + where +
                        ": a host's failure must reach it unchanged");
        // outcome.failure may be read here without a test: a failed turn gets past Unexpected on
        // condition that it is set.
        if (outcome.failure->code != kFailureCode)
            return Fail("the failure came back changed after " + where);
        if (!outcome.chainIntact)
            return Fail("the exception chain (fs:[0]) was not as found after " + where);
        if (const auto v = FirstViolation(Rule::kAfterFailure))
            return Fail(v->message + ", with " + where);
        // The turn's first AddRef failed: it holds no reference to give back.
        const bool addRefFailed = plan.everyCall || (plan.slot == kSlotAddRef && plan.nth == 0);
        if (addRefFailed && probe.releases != 0) {
            return Fail("Release was called after AddRef had failed, with " + where);
        }
        // Whether the count balances is iface.references' to say: here, that
        // the way out of a failure releases at all.
        if (!addRefFailed && probe.addRefs != 0 && probe.releases == 0) {
            const std::string text = "the turn's reference was not released after " + where + " (" +
                                     std::to_string(probe.addRefs) + " AddRef, " +
                                     std::to_string(probe.releases) + " Release)";
#if defined(_WIN32)
            // A structured exception may pass C++ destructors by, depending on how the plug-in was
            // compiled, so a reference left behind is a warning on Windows and a failure
            // elsewhere.
            if (!warning)
                warning = Warn(text + ": the plug-in does not clean up on a structured exception");
#else
            return Fail(text);
#endif
        }
    }
    return warning ? *warning : Pass();
}

Verdict RobustExtremes(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    for (unsigned variant = 0; variant < Extremes::kVariants; ++variant) {
        Extremes answers(variant);
        Probe& probe = Probe::Make(answers);
        for (std::uint32_t t = 0; t < 3; ++t) {
            // Numbers the turns through all variants: variant 2 with t = 1 is turn 8, and the last
            // turn is 30. The variant goes where a random turn has its seed.
            BoardTurn(variant * 3 + t + 1, variant);
            BoardPhase("answers at the extremes, variant " + std::to_string(variant));
            const host::Outcome outcome = probe.Turn(loaded.run);
            if (auto problem = Unexpected(
                    outcome, probe,
                    "with answers at the extremes (variant " + std::to_string(variant) + ")")) {
                return *problem;
            }
        }
    }
    return Pass();
}

Verdict RobustNames(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    // -1 stands for null names. The others lie at the edges of usual buffer sizes: a name of 63
    // bytes fits into 64 with its terminator, one of 64 no longer does, so the exact powers matter
    // as much as their neighbours.
    for (const long length : {-1L, 0L, 1L, 63L, 64L, 65L, 255L, 4095L, 4096L, 65535L, 65536L}) {
        LongNames answers(length);
        Probe& probe = Probe::Make(answers);
        BoardPhase("names of " + std::to_string(length) + " bytes");
        for (std::uint32_t t = 0; t < 3; ++t) {
            // The names are fixed but the rest is the steady world, whose turn has to be moved on
            // by hand.
            answers.turn = t;
            const host::Outcome outcome = probe.Turn(loaded.run);
            const std::string where = length < 0
                                          ? std::string("with null names")
                                          : "with names of " + std::to_string(length) + " bytes";
            if (auto problem = Unexpected(outcome, probe, where)) return *problem;
        }
    }
    return Pass();
}

// Kept at namespace scope because expectedFault points to it while the plug-in may be faulting,
// when a local object would be a poor thing to rely on.
const ExpectedFault kNullFault = {
    Status::kWarn, "OrgRun(NULL) faults: a host that passes a null organism by mistake crashes"};

Verdict RobustNullOrganism(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    // From here until it is cleared, CurrentExpectedFault gives out this verdict, for a fault that
    // does not come back as the outcome below.
    expectedFault = &kNullFault;
    BoardPhase("OrgRun(NULL)");
    // Called directly and not through a probe's turn, since a probe would pass its own organism.
    const host::Outcome outcome = CallPlugin(loaded.run, nullptr);
    expectedFault = nullptr;
    // A fault that does come back as an outcome gets the same verdict, with its description added.
    if (outcome.failed) return Warn(std::string(kNullFault.message) + " (" + outcome.what + ")");
    return Pass();
}

// --- Determinism

void Scribble(unsigned char pattern) {
    volatile unsigned char stack[32768];
    for (unsigned char& byte : const_cast<unsigned char(&)[32768]>(stack)) byte = pattern;
}

Verdict Determinism(const Options& options) {
    std::vector<host::Trace> runs[2];
    for (int run = 0; run < 2; ++run) {
        // Loaded inside the loop, so the plug-in is unloaded at the end of the first run and the
        // second starts from a fresh load. A plug-in kept across both runs would carry its globals
        // over, and the traces could differ for that reason alone.
        Loaded loaded = Load(options.plugin);
        if (loaded.problem) return *loaded.problem;
        World world;
        Probe& probe = Probe::Make(world);
        // Has the probe keep the turn's calls in trace, which is compared below.
        probe.record = true;
        for (std::uint32_t t = 0; t < 64; ++t) {
            world.turn = t;
            // The two runs ask for different patterns, since equal leftovers on the stack would
            // hide a turn that reads uninitialised locals.
            Scribble(run == 0 ? 0x00 : 0xFF);
            BoardTurn(t + 1, 0);
            const host::Outcome outcome = probe.Turn(loaded.run);
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
            runs[run].push_back(probe.trace);
            // The first run stores all its traces; the second compares each as soon as it is made
            // and stops at the first difference, so that differences which merely follow from it
            // are not reported.
            if (run == 1 && runs[1][t] != runs[0][t]) {
                const host::Trace& a = runs[0][t];
                const host::Trace& b = runs[1][t];
                // i becomes the length of the common start. If one trace is GetX, Move and the
                // other GetX alone, i ends at 1, and the text sets Move against the end of the
                // turn, at call 2.
                std::size_t i = 0;
                while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
                const std::string first =
                    i < a.size() ? host::Describe(a[i]) : "the end of the turn";
                const std::string second =
                    i < b.size() ? host::Describe(b[i]) : "the end of the turn";
                return Warn(
                    "the same answers gave other calls after the plug-in was loaded again: " +
                    TurnText(t + 1) + ", call " + std::to_string(i + 1) + " was " + first +
                    ", then " + second);
            }
        }
    }
    return Pass();
}

// --- Fuzzing

std::uint64_t TurnSeed(std::uint64_t seed, std::uint32_t turn) {
    // The multiplier is odd, so different turns give different products and Mix gets a different
    // input for each. turn + 1 keeps turn 0 from using the run's seed unchanged.
    return Mix(seed ^ (0xD1B54A32D192ED03ull * (turn + 1)));
}

Verdict Fuzz(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    const std::uint32_t turns = options.FuzzTurns();
    for (std::uint32_t t = 0; t < turns; ++t) {
        // The seed depends on the run's seed and the turn's number alone, and the answers and the
        // probe are new in each turn. So the answers of one turn can be made again without playing
        // those before it.
        const std::uint64_t seed = TurnSeed(options.seed, t);
        RandomAnswers answers(seed);
        Probe& probe = Probe::Make(answers);
        // The seed goes on the board before the turn, so it can still be read there if the turn
        // hangs or ends the process and no message is returned.
        BoardTurn(t + 1, seed);
        const host::Outcome outcome = probe.Turn(loaded.run);
        if (auto problem =
                Unexpected(outcome, probe, "in " + TurnText(t + 1) + " of random answers")) {
            problem->message += "; replay it with --reproduce " + Hex(seed);
            return *problem;
        }
    }
    BoardTurn(0, 0);
    return Pass(std::to_string(turns) + " turns");
}

// Prints each call and its answer as it is made.
class Printing : public Answers {
public:
    // Keeps a reference, so inner has to outlive the printer.
    explicit Printing(Answers& inner) : inner_(inner) {}
    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override {
        // Asked first because the line shows the answer beside the call. The word goes back
        // unchanged, so the plug-in gets the same answers as in an unprinted turn.
        const std::uint32_t word = inner_.Number(slot, args);
        Print(slot, args, host::Describe(slot, host::Answer{word, std::nullopt}));
        return word;
    }
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override {
        auto text = inner_.Text(slot, args);
        // A missing text becomes an empty Answer, which keeps a null name apart from a name of no
        // characters.
        Print(slot, args, host::Describe(slot, text ? host::Answer{0, *text} : host::Answer{}));
        return text;
    }
    void Act(int slot, const std::int32_t (&args)[3]) override {
        // Printed before it is carried out, as there is no answer to wait for.
        Print(slot, args, "");
        inner_.Act(slot, args);
    }

private:
    void Print(int slot, const std::int32_t (&args)[3], const std::string& answer) {
        host::Call call{slot, args[0], args[1], args[2]};
        // A byte argument may come with garbage in its upper bits; cut to 8 bits, 0x12345603 is
        // printed as 3. This changes the copy in call, while inner gets the arguments as they
        // came.
        for (int i = 0; i < 3; ++i) {
            if (host::IsByteArgument(slot, i)) (i == 0 ? call.a : i == 1 ? call.b : call.c) &= 0xFF;
        }
        std::printf("  [%u] %s%s%s\n", count_++, host::Describe(call).c_str(),
                    answer.empty() ? "" : " ", answer.c_str());
        // Flushed line by line, so that the last call before a crash still reaches the output.
        std::fflush(stdout);
    }
    Answers& inner_;
    unsigned count_ = 0;
};

// --- Threads

Verdict ThreadsConcurrent(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<Probe*> probes;
    for (int i = 0; i < kThreads; ++i) {
        worlds.push_back(std::make_unique<World>());
        probes.push_back(&Probe::Make(*worlds.back()));
    }
    // One element for each thread, made before they start: a thread writes to its own, so no lock
    // is needed, and the vector does not grow while they run.
    std::vector<std::optional<Verdict>> problems(kThreads);
    std::vector<std::thread> threads;
    BoardPhase("concurrent turns on 8 threads");
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // A thread stops at its own first problem while the others play on. The threads leave
            // the board's turn alone, since it has room for one turn and not for eight.
            for (std::uint32_t t = 0; t < 300 && !problems[i]; ++t) {
                worlds[i]->turn = t;
                const host::Outcome outcome = probes[i]->Turn(loaded.run);
                problems[i] = Unexpected(
                    outcome, *probes[i],
                    "in concurrent " + TurnText(t + 1) + " of thread " + std::to_string(i + 1));
            }
        });
    }
    // Must come before the results are read and before any return: the threads use worlds, probes
    // and problems by reference, and join makes what they wrote visible here.
    for (std::thread& thread : threads) thread.join();
    for (const auto& problem : problems) {
        if (problem) return *problem;
    }
    // Asked after the problems, so that a crash or a stray exception is reported ahead of a broken
    // rule.
    if (const auto v = FirstViolation(Rule::kThread)) {
        return Fail(v->message + ", with turns of 8 organisms on 8 threads at once");
    }
    return Pass();
}

// --- Resources

struct Usage {
    // The committed private memory on Windows, the resident set elsewhere, so figures from the two
    // systems do not compare.
    std::uint64_t memory = 0;  // bytes
    std::uint64_t handles = 0;
    std::uint64_t threads = 0;
};

Usage Measure() {
    Usage usage;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back for a while (its quarantine),
    // which would read as growth: they are recycled and given back first.
    __sanitizer_purge_allocator();
#endif
#if defined(_WIN32)
    // The committed private memory, region by region: the heaps' among it.
    MEMORY_BASIC_INFORMATION region{};
    // Walks the address space from 0: an answer covers a run of pages with the same attributes,
    // and the next query starts right behind it. Past the last user address VirtualQuery returns
    // 0, which ends the loop.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            usage.memory += region.RegionSize;
    }
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    usage.handles = handles;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        // Thread32First fails when dwSize has not been set beforehand.
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry)) {
            // The snapshot holds the threads of the whole system, so the process id picks out this
            // process's own.
            if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++usage.threads;
        }
        CloseHandle(snapshot);
    }
#else
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0, resident = 0;
        // The second number is the resident set in pages: 500 pages of 4096 bytes make 2,048,000
        // bytes. If the file cannot be read, memory stays 0.
        if (std::fscanf(statm, "%lu %lu", &size, &resident) == 2) {
            usage.memory = static_cast<std::uint64_t>(resident) *
                           static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        }
        std::fclose(statm);
    }
    const auto count = [](const char* folder) {
        std::uint64_t n = 0;
        // The test of the dot leaves out the entries for the folder itself and its parent. In
        // /proc/self/fd the descriptor that opendir holds is counted too, but it is there in each
        // measurement and drops out of the differences.
        if (DIR* dir = opendir(folder)) {
            while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
            closedir(dir);
        }
        return n;
    };
    usage.handles = count("/proc/self/fd");
    usage.threads = count("/proc/self/task");
#endif
    return usage;
}

Verdict ResourcesMemory(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    // Measured at turns 10,000, 55,000 and 100,000: a leak grows in both
    // halves, a one-off allocation of the system's in one at most.
    constexpr std::uint32_t kSettled = 10000;
    constexpr std::uint32_t kHalf = 45000;
    if (auto problem = WorldTurns(loaded.run, probe, world, kSettled)) return *problem;
    const Usage settled = Measure();
    if (auto problem = WorldTurns(loaded.run, probe, world, kHalf, kSettled)) return *problem;
    const Usage middle = Measure();
    if (auto problem = WorldTurns(loaded.run, probe, world, kHalf, kSettled + kHalf))
        return *problem;
    const Usage end = Measure();
    // Signed, as a process may also shrink: from 5 MiB to 3 MiB gives -2 MiB, where an unsigned
    // difference would be a huge growth.
    const auto growth = [](std::uint64_t from, std::uint64_t to) {
        return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
    };
    const std::int64_t memory[2] = {growth(settled.memory, middle.memory),
                                    growth(middle.memory, end.memory)};
    const std::int64_t handles[2] = {growth(settled.handles, middle.handles),
                                     growth(middle.handles, end.handles)};
    const std::string info = "memory " + std::to_string((memory[0] + memory[1]) / 1024) +
                             " KiB and handles " + std::to_string(handles[0] + handles[1]) +
                             " from turn 10,000 to 100,000";
    // 2 MiB over 45,000 turns is about 47 bytes a turn. A leak of 100 bytes a turn adds 4,500,000
    // bytes in each half and fails; a single buffer of 5 MiB taken in the first half passes.
    constexpr std::int64_t kMemory = 2 * 1024 * 1024;
    // Up to 8 more handles in a half are let through, and here too both halves have to exceed the
    // limit.
    constexpr std::int64_t kHandles = 8;
    if (memory[0] > kMemory && memory[1] > kMemory) {
        return Fail("memory grew by " + std::to_string(memory[0] / 1024) +
                    " KiB from turn 10,000 to 55,000 and by " + std::to_string(memory[1] / 1024) +
                    " KiB from turn 55,000 to 100,000");
    }
    if (handles[0] > kHandles && handles[1] > kHandles) {
        return Fail("the process holds " + std::to_string(handles[0] + handles[1]) +
                    " more handles at turn 100,000 than at turn 10,000");
    }
    return Pass(info);
}

Verdict ResourcesThreads(const Options& options) {
    // Taken before the plug-in is loaded, so that a thread started by the load itself counts as
    // well.
    const Usage before = Measure();
    {
        // The inner block bounds the plug-in's life: loaded goes out of scope at its end, before
        // the second measurement.
        Loaded loaded = Load(options.plugin);
        if (loaded.problem) return *loaded.problem;
        World world;
        Probe& probe = Probe::Make(world);
        if (auto problem = WorldTurns(loaded.run, probe, world, 200)) return *problem;
    }
    // Leaves a thread that is just ending 100 ms to go, or it would be counted as left behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Usage after = Measure();
    if (after.threads > before.threads) {
        return Fail(std::to_string(after.threads - before.threads) +
                    " thread(s) of the plug-in still run after it was unloaded");
    }
    return Pass();
}

Verdict ResourcesTime(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    std::vector<double> times;
    constexpr std::uint32_t kTurns = 10000;
    // Makes room for all the times at once, so that the vector does not allocate between the turns
    // being timed.
    times.reserve(kTurns);
    for (std::uint32_t t = 0; t < kTurns; ++t) {
        world.turn = t;
        // Noted at t = 0, 256, 512 and so on, to disturb the timing less; the number on the board
        // may therefore lag by up to 255 turns. It stands before the clock is read, so its cost is
        // not part of a turn's time.
        if (t % 256 == 0) BoardTurn(t + 1, 0);
        const auto start = std::chrono::steady_clock::now();
        const host::Outcome outcome = probe.Turn(loaded.run);
        // The clock is read before Unexpected runs, so that the judging is not timed.
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
    }
    std::sort(times.begin(), times.end());
    char info[96];
    // With 10,000 sorted times these are elements 5000 and 9900; 9900 of the times come before the
    // second. No limit is set on either, so a slow plug-in still passes.
    std::snprintf(info, sizeof info, "per turn: median %.2f us, 99th percentile %.2f us",
                  times[times.size() / 2], times[times.size() * 99 / 100]);
    return Pass(info);
}

// A row gives the name, a number that does not fall from row to row, what is checked, why it
// matters to a host, what to do about a failure, and the function. Skip messages refer to
// library.loads and library.exports by name, so renaming a row means changing them too. Figures in
// the texts, such as 8 threads or turns 10,000 to 100,000, repeat constants in the functions and
// have to be changed with them.
const Check kChecks[] = {
    {"library.loads", 1, "the system loads the plug-in (RTLD_NOW natively, LoadLibrary on Windows)",
     "a host that cannot load it cannot play it",
     "run the system's loader on it: ldd -r, or objdump -p for a DLL", LibraryLoads},
    {"library.exports", 1,
     "OrgRun and OrgRequiredVersion are exported by name, and in a DLL at ordinals 1 and 2",
     "hosts find the entry points by name or by ordinal",
     "export them with extern \"C\" and, for a DLL, a .def file: OrgRun = OrgRun@4 @1",
     LibraryExports},
    {"library.version", 1, "OrgRequiredVersion returns 0x00040000, on every call",
     "a host refuses a plug-in built against another version of the interface",
     "return kOrgInterfaceVersion from OrgInterface.h", LibraryVersion},
    {"library.imports", 1, "a DLL is PE32 for i386 and imports only from the system's DLLs",
     "a DLL that needs libgcc_s_dw2-1.dll or libstdc++-6.dll does not load on a user's machine",
     "link with -static-libgcc -static-libstdc++ (or -static); objdump -p lists the imports",
     LibraryImports},
    {"library.reload", 1,
     "two copies load side by side, each plays a turn, and it unloads and loads again",
     "hosts load several plug-ins at once and reload them between matches",
     "keep no process-wide state of your own at load: no named objects, files or environment",
     LibraryReload},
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
    {"iface.this", 2, "every call's this is the organism passed to OrgRun",
     "a host's method reads its organism from this", "call through the pointer OrgRun was given",
     InterfaceThis},
    {"iface.slots", 2,
     "only the slots a host serves are called: none past 39, no QueryInterface or placeholder",
     "a host's table ends at slot 39 and fills its placeholders with anything",
     "use the slot names of OrgInterface.h; never index the table yourself", InterfaceSlots},
    {"iface.references", 2,
     "AddRef and Release balance by the time OrgRun returns, whatever they return",
     "a host frees an organism when its count falls to its own references",
     "one AddRef at entry, one Release on every way out; ignore their results",
     InterfaceReferences},
    {"iface.late-call", 3, "no call on an organism after its OrgRun has returned",
     "a host moves, frees or reuses an organism between turns",
     "keep no IOrganism pointer in a global or a static between turns", InterfaceLateCall},
    {"iface.answers", 3, "no text from an answer is read after the next host call",
     "a host reuses or frees the buffer of a returned name at the next call",
     "copy a returned name before any other call on the interface", InterfaceAnswers},
    {"robust.failures", 3,
     "a host failure raised by any call, one slot at a time and by all at once, passes through "
     "OrgRun unchanged, "
     "with the reference released and nothing called after it",
     "a host stops a turn by raising a failure from its method and expects it back",
     "catch nothing; release in a destructor (natively) or an exception handler's unwind (Windows)",
     RobustFailures},
    {"robust.extremes", 3,
     "answers at the extremes of each type (INT_MIN, INT_MAX, 0, -1, bytes with garbage above)",
     "a host's world may hold any value",
     "use unsigned or 64-bit arithmetic on host values; cut bytes to 8 bits", RobustExtremes},
    {"robust.names", 3, "null and empty names, and names up to 64 KiB",
     "a host's names have no length limit", "copy names with their length; no fixed-size buffers",
     RobustNames},
    {"robust.null-organism", 4, "OrgRun(NULL) returns without a fault (a warning otherwise)",
     "a host's mistake should not end its process", "return at once when the organism is null",
     RobustNullOrganism},
    {"determinism", 4, "the same answers give the same calls after the plug-in is loaded again",
     "hosts that replay matches rely on it",
     "read no clock, no uninitialised memory and no address as data", Determinism},
    {"fuzz.answers", 5,
     "seeded random answers for --turns turns: no crash, hang or stray exception",
     "a host's world may answer anything",
     "replay the turn with --reproduce SEED and read its calls", Fuzz},
    {"resources.threads", 5, "no thread of the plug-in left running after it is unloaded",
     "a thread whose code is unloaded crashes the host",
     "start no thread, or join it before unloading", ResourcesThreads},
    {"resources.time", 5, "the time per turn, median and 99th percentile (information)",
     "a host budgets its turns", "profile a turn of the steady world", ResourcesTime},
    {"threads.concurrent", 7, "turns of 8 organisms on 8 threads at once",
     "hosts that run turns in parallel",
     "keep no state in globals; a turn's state lives in the call", ThreadsConcurrent},
    {"resources.memory", 8, "no growth of memory or handles from turn 10,000 to turn 100,000",
     "a host plays millions of turns", "free what a turn allocates; close what it opens",
     ResourcesMemory},
};

}  // namespace

// The table has static storage, so the span, and a pointer from FindCheck, stay valid while the
// program runs.
std::span<const Check> AllChecks() { return kChecks; }

// The name has to match exactly, case included; one that is not in the table gives null.
const Check* FindCheck(const std::string& name) {
    for (const Check& check : kChecks) {
        if (name == check.name) return &check;
    }
    return nullptr;
}

const ExpectedFault* CurrentExpectedFault() { return expectedFault; }
bool CheckingAnswers() { return checkingAnswers; }

// Returns 2 when the plug-in cannot be played, 1 when the turn ended in a problem and 0 when it
// returned. Broken rules are printed but leave the result at 0.
int Reproduce(const Options& options, std::uint64_t seed) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) {
        std::fprintf(stderr, "torvasin-validate: %s\n", loaded.problem->message.c_str());
        return 2;
    }
    // seed is the turn's own, as Fuzz puts it in its message and on the board, and not the run's
    // seed that TurnSeed starts from. It goes into the generator unchanged, just as in Fuzz.
    RandomAnswers random(seed);
    // The order matters: printing refers to random, and the probe is made over printing.
    Printing printing(random);
    Probe& probe = Probe::Make(printing);
    std::printf("turn of seed %s, the plug-in freshly loaded:\n", Hex(seed).c_str());
    // The heading is flushed before the turn, so that it is not lost if the turn ends the process.
    std::fflush(stdout);
    const host::Outcome outcome = probe.Turn(loaded.run);
    if (auto problem = Unexpected(outcome, probe, "in the turn")) {
        std::printf("%s %s\n", StatusName(problem->status), problem->message.c_str());
        return 1;
    }
    for (const Violation& v : Violations()) std::printf("rule broken: %s\n", v.message.c_str());
    std::printf("the turn returned after %u calls\n", probe.calls);
    return 0;
}

}  // namespace torvasin::validate
