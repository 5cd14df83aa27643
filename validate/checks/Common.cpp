/*
 * Holds the steps that checks share: loading the plug-in, playing turns and turning what happened
 * into verdicts. Load gives a check the entry point or a ready SKIP; WorldTurns then plays turns
 * and passes each outcome through Unexpected, and RuleVerdict afterwards looks up whether a rule
 * was broken on the way. The one state kept here is the pointer to the expected fault.
 */
#include "checks/Common.h"

#include <cinttypes>
#include <cstdio>

#include "Confinement.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::validate {
namespace {

const ExpectedFault* expectedFault = nullptr;

}  // namespace

// Pads to eight digits and grows for larger values: 42 gives 0x0000002A.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

std::string TurnText(std::uint32_t turn) { return "turn " + std::to_string(turn); }

void Unloader::operator()(host::Library* library) const {
    BeforeUnloading();
    delete library;
    AfterUnloading();
}

// AfterLoading is called on success and on a LoadError alike, so that BeforeLoading does not stay
// open when the plug-in cannot be loaded.
Plugin OpenPlugin(const std::string& path, const std::string& role) {
    BeforeLoading();
    try {
        Plugin library(new host::Library(path, role));
        AfterLoading();
        return library;
    } catch (const host::LoadError&) {
        AfterLoading();
        throw;
    }
}

// A failed load is a SKIP, so that one broken file is not counted against every check that needs
// it. Callers must test problem before using run, which is null when OrgRun is not exported.
Loaded Load(const std::string& path, bool again) {
    Loaded loaded;
    try {
        loaded.library = OpenPlugin(path, "plug-in");
    } catch (const host::LoadError& error) {
        loaded.problem = Skip(std::string(error.what()) +
                              (again ? " (it loaded before and was unloaded: see library.reload)"
                                     : " (see library.loads)"));
        return loaded;
    }
    loaded.run = loaded.library->Run();
    if (loaded.run == nullptr)
        loaded.problem = Skip("the plug-in does not export OrgRun (see library.exports)");
    return loaded;
}

std::optional<Verdict> Unexpected(const host::Outcome& outcome, const Probe& probe,
                                  const std::string& where) {
    if (!outcome.failed) return std::nullopt;
    // The host's own failure, raised by the probe and let through by the plug-in, is the right
    // behaviour and no problem.
    if (probe.raised && outcome.failure && outcome.failure->code == kFailureCode)
        return std::nullopt;
#if defined(_WIN32)
    if (outcome.failure && outcome.failure->code != kFailureCode) {
        if (outcome.failure->code == EXCEPTION_ACCESS_VIOLATION) {
            // For an access violation Windows gives the kind of access in the first parameter, 1
            // for a write, and the address in the second.
            const void* address = reinterpret_cast<const void*>(outcome.failure->parameters[1]);
            const bool write = outcome.failure->parameters[0] == 1;
            char text[512];
            const char* fix = nullptr;
            if (DescribeTextFault(address, write, text, sizeof text, &fix))
                return Verdict{Status::kFail, std::string(text) + ", " + where, {}, fix};
        }
        std::string text = outcome.what + " in OrgRun, " + where;
        if (outcome.failure->code == EXCEPTION_ACCESS_VIOLATION) {
            text += " (" +
                    std::string(outcome.failure->parameters[0] == 0 ? "reading" : "writing") +
                    " address " + Hex(outcome.failure->parameters[1]) + ")";
        }
        return Crash(text);
    }
#endif
    // Also reached on Windows when the failure carries the host's code but the probe raised none.
    return Fail("OrgRun let an exception of its own out (" + outcome.what + "), " + where +
                ": a plug-in raises no failure of its own");
}

std::optional<Verdict> WorldTurns(OrgRunFn run, Probe& probe, World& world, std::uint32_t turns,
                                  std::uint32_t first) {
    // Turns count from 0 in the world and from 1 on the board and in messages: first 0 with 100
    // turns plays 0 to 99, shown as 1 to 100.
    for (std::uint32_t t = first; t < first + turns; ++t) {
        world.turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probe.Turn(run);
        if (auto problem =
                Unexpected(outcome, probe, "in " + TurnText(t + 1) + " of the steady world")) {
            return problem;
        }
    }
    BoardTurn(0, 0);
    return std::nullopt;
}

Verdict RuleVerdict(Rule rule, const std::string& prefix) {
    if (const auto violation = FirstViolation(rule)) return Fail(prefix + violation->message);
    return Pass();
}

// Stores the pointer alone, so the fault must live until it is replaced; null clears it.
void ExpectFault(const ExpectedFault* fault) { expectedFault = fault; }
const ExpectedFault* CurrentExpectedFault() { return expectedFault; }

}  // namespace torvasin::validate
