// Robustness: the host's failures, answers at the extremes, names of every length, a null organism.
#include "Slots.h"
#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Builds a list of failure plans and plays one turn of the same probe and world for each. Every
// plan must end as an expected outcome and, if its failure was raised, come back out of OrgRun as
// it went in. The first broken rule ends the check, so later plans are not played.
Verdict RobustFailures(const Options& options) {
    return OnSteadyWorld(options, [](OrgRunFn run, Probe& probe, World& world) -> Verdict {
        std::optional<Verdict> warning;
        std::vector<FailurePlan> plans;
        for (int slot = 0; slot < kOrgSlotCount; ++slot) {
            if (!host::IsUsed(slot)) continue;
            // Each used slot gets two plans, its first call (nth 0) and its second (nth 1), since
            // a turn may hold more by the second call than by the first.
            plans.push_back({slot, 0, false});
            plans.push_back({slot, 1, false});
        }
        // No single slot applies when every call fails, so slot is -1 here, and the text below
        // must test everyCall before it asks for a slot's name.
        plans.push_back({-1, 0, true});
        std::uint32_t turn = 0;
        for (const FailurePlan& plan : plans) {
            // The world counts turns from 0 and the board from 1: the first plan plays world turn
            // 0 and shows as turn 1.
            world.turn = turn++;
            probe.failure = plan;
            const std::string where = plan.everyCall
                                          ? std::string("a host whose every call fails")
                                          : "the failure of call " + std::to_string(plan.nth + 1) +
                                                " of " + host::SlotName(plan.slot);
            BoardPhase(where);
            BoardTurn(turn, 0);
            const host::Outcome outcome = probe.Turn(run);
            probe.failure.reset();
            if (auto problem = Unexpected(outcome, probe, "with " + where)) return *problem;
            // A turn need not reach the planned call, for example the second call of a slot it
            // calls once. Nothing was raised then, so the rules below have nothing to judge.
            if (!probe.raised) continue;
            if (!outcome.failed)
                return Fail("OrgRun returned normally after " + where +
                            ": a host's failure must reach it unchanged");
            // The failure is read only once outcome.failed is known to be true, so this test has
            // to stay below that one.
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
                const std::string text = "the turn's reference was not released after " + where +
                                         " (" + std::to_string(probe.addRefs) + " AddRef, " +
                                         std::to_string(probe.releases) + " Release)";
#if defined(_WIN32)
                // Only the first warning is kept and the loop goes on, so that a later plan can
                // still fail the check outright, which outranks a warning.
                if (!warning)
                    warning =
                        Warn(text + ": the plug-in does not clean up on a structured exception");
#else
                return Fail(text);
#endif
            }
        }
        return warning ? *warning : Pass();
    });
}

// Plays three turns for each variant, with new answers and a new probe each time. The plug-in is
// loaded once, so whatever it keeps between turns carries over from one variant to the next.
Verdict RobustExtremes(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    for (unsigned variant = 0; variant < Extremes::kVariants; ++variant) {
        Extremes answers(variant);
        Probe& probe = Probe::Make(answers);
        for (std::uint32_t t = 0; t < 3; ++t) {
            // Numbers the turns on through the variants, three to each: variant 2 at t = 1 shows
            // as turn 8.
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
    // A length of -1 stands for null names, 0 for empty ones. The others lie around sizes a fixed
    // buffer might have: 63 bytes and a terminator just fill 64, while 64 bytes already need 65.
    for (const long length : {-1L, 0L, 1L, 63L, 64L, 65L, 255L, 4095L, 4096L, 65535L, 65536L}) {
        LongNames answers(length);
        Probe& probe = Probe::Make(answers);
        BoardPhase("names of " + std::to_string(length) + " bytes");
        for (std::uint32_t t = 0; t < 3; ++t) {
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

// Kept at file scope because ExpectFault is given its address; the message also serves the warning
// for a call that comes back as failed.
const ExpectedFault kNullFault = {
    Status::kWarn, "OrgRun(NULL) faults: a host that passes a null organism by mistake crashes"};

Verdict RobustNullOrganism(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    // The expectation covers just the one call: it is set right before it and cleared right after,
    // so that a fault elsewhere is not put down to the null organism.
    ExpectFault(&kNullFault);
    BoardPhase("OrgRun(NULL)");
    const host::Outcome outcome = CallPlugin(loaded.run, nullptr);
    ExpectFault(nullptr);
    // A failed call is a warning and not a failure, with what the outcome reports added in
    // brackets.
    if (outcome.failed) return Warn(std::string(kNullFault.message) + " (" + outcome.what + ")");
    return Pass();
}

const Check kChecks[] = {
    {"robust.failures", 3,
     "a host failure raised by any call, one slot at a time and by all at once, passes through "
     "OrgRun unchanged, "
     "with the reference released and nothing called after it",
     "a host stops a turn by raising a failure from its method and expects it back",
     "catch nothing; release in a destructor (natively) or an exception handler's unwind (Windows: "
     "examples/organism/OrgTurnGuard.h)",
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
};

}  // namespace

// The span only views kChecks, which lives as long as the program, so callers may keep it.
std::span<const Check> RobustChecks() { return kChecks; }

}  // namespace torvasin::validate
