// The interface's discipline: this, the slots, the references, late calls and late reads.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Slots.h"
#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Turns of the world alternating between organisms, then the rule's verdict.
Verdict DisciplineTurns(const Options& options, std::optional<Rule> rule, std::uint32_t organisms,
                        std::uint32_t turns, bool guard = false) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    // Held by pointer so that a World stays at its address while the vector grows: each probe is
    // made on a reference to its world.
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<Probe*> probes;
    for (std::uint32_t i = 0; i < organisms; ++i) {
        worlds.push_back(std::make_unique<World>(static_cast<std::uint32_t>(i)));
        static constexpr std::uint32_t kRefResults[] = {
            0, 1, 0xFFFFFFFFu};  // what AddRef and Release return
        // Organisms 0, 1 and 2 get 0, 1 and 0xFFFFFFFF, so a check needs three organisms to try
        // every result; with two, the last is never used.
        worlds.back()->refResult = kRefResults[i % 3];
        probes.push_back(&Probe::Make(*worlds.back()));
        probes.back()->guardTexts = guard;
    }
    for (std::uint32_t t = 0; t < turns; ++t) {
        // The organisms take turns in strict rotation, but world.turn is the shared count: of two
        // organisms, the first plays turns 0, 2, 4 and the second 1, 3, 5.
        const std::uint32_t i = t % organisms;
        worlds[i]->turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probes[i]->Turn(loaded.run);
        if (auto problem = Unexpected(outcome, *probes[i], "in " + TurnText(t + 1))) {
            return *problem;
        }
        // Without a rule the check rests on Unexpected alone: a bad read has to show as a fault of
        // the turn.
        if (!rule) continue;
        if (const auto v = FirstViolation(*rule))
            return Fail(v->message + " (" + TurnText(t + 1) + ")");
    }
    // The plug-in is still loaded here, so a thread it left running has time to make a call after
    // the last turn; the rule is then asked once more.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return rule ? RuleVerdict(*rule, "after the last turn: ") : Pass();
}

Verdict InterfaceThis(const Options& options) {
    // Two organisms, because a plug-in that keeps the pointer of its first turn would still have
    // the right one if there were no other.
    return DisciplineTurns(options, Rule::kThis, 2, 40);
}
Verdict InterfaceSlots(const Options& options) {
    return DisciplineTurns(options, Rule::kSlots, 1, 40);
}
Verdict InterfaceReferences(const Options& options) {
    // Three organisms bring in all three results of AddRef and Release, with 20 turns for each.
    return DisciplineTurns(options, Rule::kReferences, 3, 60);
}
Verdict InterfaceLateCall(const Options& options) {
    // With two organisms, a pointer kept from the turn before belongs to an organism whose OrgRun
    // has returned, while the other one is playing.
    return DisciplineTurns(options, Rule::kLateCall, 2, 40);
}
Verdict InterfaceAnswers(const Options& options) {
    // Each organism's name takes every length of the world's table in turn.
    return DisciplineTurns(options, std::nullopt, 2, 60, true);
}

Verdict InterfaceAfterRelease(const Options& options) {
    return DisciplineTurns(options, Rule::kAfterRelease, 2, 40);
}

// The world of one organism, with another organism's turn run inside some
// of its calls, as a host that plays one organism's turn within another's.
class Nesting : public Answers {
public:
    // Keeps references, so both worlds and the inner probe must outlive it. The inner probe must
    // answer from a plain World: given a Nesting, it would nest again within its own turns.
    Nesting(World& own, Probe& inner, World& innerWorld, OrgRunFn run)
        : own_(own), inner_(inner), innerWorld_(innerWorld), run_(run) {}
    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override {
        // Before the answer, not after: the other organism's whole turn has run by the time the
        // outer call returns, so any static buffer or global the two share is overwritten in the
        // middle of the outer turn.
        Nest();
        return own_.Number(slot, args);
    }
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override {
        Nest();
        return own_.Text(slot, args);
    }
    void Act(int slot, const std::int32_t (&args)[3]) override {
        Nest();
        own_.Act(slot, args);
    }
    // A call can give back only its answer, so a nested turn's problem waits here until the outer
    // turn is over and InterfaceIndependence reads it.
    std::optional<Verdict> problem;

private:
    // Every third call of the outer turn runs a turn of the inner organism.
    void Nest() {
        // The count goes on from turn to turn, which moves the place of nesting: if the first turn
        // makes 4 calls, it nests at its third, and the second turn at its second, the sixth
        // overall. After a problem no further turn is nested, so the first problem is the one
        // kept.
        if (++calls_ % 3 != 0 || problem) return;
        innerWorld_.turn = calls_;
        const host::Outcome outcome = inner_.Turn(run_);
        problem = Unexpected(outcome, inner_, "in a turn nested in another organism's");
    }
    World& own_;
    Probe& inner_;
    World& innerWorld_;
    OrgRunFn run_;
    std::uint32_t calls_ = 0;
};

// Each organism's calls are its own world's: the same whether it plays
// alone or with other organisms' turns between its turns and inside them.
// Three loads: alone, among others, and alone again; a plug-in whose calls
// alone change from one load to the next is determinism's to report.
Verdict InterfaceIndependence(const Options& options) {
    constexpr std::uint32_t kTurns = 48;
    // Runs 0 and 2 fill alone[0] and alone[1] through run / 2; run 1 fills among.
    std::vector<host::Trace> alone[2];
    std::vector<host::Trace> among;
    for (int run = 0; run < 3; ++run) {
        // Lives for one pass of the loop, so the plug-in is unloaded, and its globals with it,
        // before the next pass loads it again.
        Loaded loaded = Load(options.plugin, run > 0);
        if (loaded.problem) return *loaded.problem;
        // Made anew with the same numbers in every run, so that own starts each run from the same
        // state and only the company differs.
        World own(0), between(1), inside(2);
        Probe& other = Probe::Make(between);
        Probe& nested = Probe::Make(inside);
        // Made in every run but wired to a probe in run 1 only; in the others its problem stays
        // empty.
        Nesting nesting(own, nested, inside, loaded.run);
        Probe& probe = run == 1 ? Probe::Make(nesting) : Probe::Make(own);
        probe.record = true;
        BoardPhase(run == 1 ? "one organism among others, their turns between and inside its own"
                            : "one organism alone");
        for (std::uint32_t t = 0; t < kTurns; ++t) {
            BoardTurn(t + 1, 0);
            if (run == 1) {
                between.turn = t;
                if (auto problem = Unexpected(other.Turn(loaded.run), other,
                                              "in another organism's " + TurnText(t + 1)))
                    return *problem;
            }
            own.turn = t;
            const host::Outcome outcome = probe.Turn(loaded.run);
            // Asked before the outer outcome, since the nested turn came first and trouble in the
            // outer turn may follow from it.
            if (nesting.problem) return *nesting.problem;
            if (auto problem = Unexpected(outcome, probe, "in " + TurnText(t + 1))) return *problem;
            (run == 1 ? among : alone[run / 2]).push_back(probe.trace);
        }
    }
    // This has to come before the comparison with among: if two runs alone already differ, a
    // difference there proves nothing about the other organisms.
    if (alone[0] != alone[1])
        return Skip("its calls alone change from one load to the next (see determinism)");
    // One of the two runs alone will do, as they are equal by now. Each list holds all 48 turns,
    // because a turn that went wrong has already ended the check.
    for (std::uint32_t t = 0; t < kTurns; ++t) {
        if (among[t] == alone[0][t]) continue;
        const host::Trace& a = alone[0][t];
        const host::Trace& b = among[t];
        // If one trace is the start of the other, i stops at the shorter one's size: with 5 calls
        // alone and the same 5 plus 2 more among others, i is 5 and the message says call 6 was
        // the end of the turn when it played alone.
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        return Fail("an organism's calls changed when other organisms played: " + TurnText(t + 1) +
                    ", call " + std::to_string(i + 1) + " was " +
                    (i < a.size() ? host::Describe(a[i]) : "the end of the turn") +
                    " when it played alone, and " +
                    (i < b.size() ? host::Describe(b[i]) : "the end of the turn") +
                    " with other organisms' turns between its own and inside them");
    }
    return Pass();
}

// A check that loads the plug-in more than once carries kLoadsAgain as its last field; here that
// is independence alone.
const Check kChecks[] = {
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
    {"iface.answers", 3,
     "no text from an answer is read after the next host call, past its end, or written; names "
     "of every length, in read-only pages",
     "a host reuses or frees the buffer of a returned name at the next call",
     "copy a returned name before any other call on the interface", InterfaceAnswers},
    {"iface.after-release", 2,
     "no call on the organism after the Release that ends the turn's "
     "reference",
     "a host may free an organism once its count falls back to its own references",
     "make the turn's Release its last call: nothing on the organism after it",
     InterfaceAfterRelease},
    {"iface.independence", 4,
     "an organism's calls are the same alone and with other organisms' turns between and "
     "inside its own (nested, as docs/host.md allows)",
     "a host plays many organisms of a kind in one process, in any order, one turn inside "
     "another",
     "keep a turn's state in the turn and an organism's in its memory cells: no static name "
     "buffer, no global shared by organisms",
     InterfaceIndependence, Confinement::kLoadsAgain},
};

}  // namespace

std::span<const Check> InterfaceChecks() { return kChecks; }

}  // namespace torvasin::validate
