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
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<Probe*> probes;
    for (std::uint32_t i = 0; i < organisms; ++i) {
        worlds.push_back(std::make_unique<World>());
        static constexpr std::uint32_t kRefResults[] = {
            0, 1, 0xFFFFFFFFu};  // what AddRef and Release return
        worlds.back()->refResult = kRefResults[i % 3];
        probes.push_back(&Probe::Make(*worlds.back()));
        probes.back()->guardTexts = guard;
    }
    for (std::uint32_t t = 0; t < turns; ++t) {
        const std::uint32_t i = t % organisms;
        worlds[i]->turn = t;
        BoardTurn(t + 1, 0);
        const host::Outcome outcome = probes[i]->Turn(loaded.run);
        if (auto problem = Unexpected(outcome, *probes[i], "in " + TurnText(t + 1))) {
            return *problem;
        }
        if (!rule) continue;
        if (const auto v = FirstViolation(*rule))
            return Fail(v->message + " (" + TurnText(t + 1) + ")");
    }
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
    return DisciplineTurns(options, Rule::kReferences, 3, 60);
}
Verdict InterfaceLateCall(const Options& options) {
    return DisciplineTurns(options, Rule::kLateCall, 2, 40);
}
Verdict InterfaceAnswers(const Options& options) {
    return DisciplineTurns(options, std::nullopt, 2, 40, true);
}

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
    {"iface.answers", 3, "no text from an answer is read after the next host call",
     "a host reuses or frees the buffer of a returned name at the next call",
     "copy a returned name before any other call on the interface", InterfaceAnswers},
};

}  // namespace

std::span<const Check> InterfaceChecks() { return kChecks; }

}  // namespace torvasin::validate
