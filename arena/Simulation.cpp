/*
 * Plays the turns of a tick and counts those that fail. RunTick takes the organisms in index
 * order: BeginTurn applies the upkeep, then PlayTurn hands the organism to the plug-in through
 * CallTurn and passes a failed outcome to Report. A turn picked for tracing or for an injected
 * failure runs under a TurnMonitor, which the organism's calls reach through Before and After.
 */
#include "Simulation.h"

#include "Slots.h"
#include "TurnCall.h"

namespace torvasin::arena {
namespace {

// Called once the method has done its work, so the state printed already includes the effect. A
// call without an answer adds nothing here unless it is one of the three actions below.
void WriteAnswer(std::ostream& out, const Organism& organism, int slot, const Answer& answer) {
    const OrganismState& state = organism.state;
    switch (answer.kind) {
        case Answer::Kind::kNumber:
            out << " -> " << answer.number;
            return;
        case Answer::Kind::kText:
            if (answer.text == nullptr) {
                out << " -> null";
            } else {
                out << " -> \"" << answer.text << '"';
            }
            return;
        case Answer::Kind::kNone:
            break;
    }
    // What the actions did.
    if (slot == kSlotMove) {
        // The braces turn the gauge into an int; a std::uint8_t would print as a character.
        out << " -> at (" << state.x << ", " << state.y << "), energy " << int{state.energy};
    } else if (slot == kSlotGatedAction) {
        out << " -> health " << int{state.health} << ", charge " << int{state.charge};
    } else if (slot == kSlotAttack) {
        if (state.lastTarget < 0) {
            out << " -> no target";
            return;
        }
        const OrganismState& target =
            organism.Home().At(static_cast<std::size_t>(state.lastTarget)).state;
        // Organism numbers in the output start at 1, while index and lastTarget start at 0.
        out << " -> hit organism " << target.index + 1 << " (" << KindName(target.kind) << ") for "
            << state.lastDamage << ", health " << int{target.health}
            << (target.alive ? "" : ", dead");
    }
}

}  // namespace

// Counts the calls of one turn, prints them when the turn is traced, and
// raises the injected failure at its call.
class Simulation::TurnMonitor final : public CallMonitor {
public:
    TurnMonitor(std::ostream* trace, std::optional<std::uint32_t> failAt)
        : trace_(trace), failAt_(failAt) {}

    void Before(Organism&, int slot, std::int32_t a, std::int32_t b, std::int32_t c) override {
        // Calls count from 1, so a failAt of 3 lets two calls through and fails the third before
        // it takes effect.
        ++calls_;
        const bool fail = failAt_ && *failAt_ == calls_;
        if (trace_ != nullptr) {
            std::ostream& out = *trace_;
            // The width holds for the next item only, the call number.
            out.width(6);
            out << calls_ << "  " << SlotName(slot) << '(';
            const std::int32_t arguments[] = {a, b, c};
            for (int i = 0; i < SlotArguments(slot); ++i) {
                out << (i == 0 ? "" : ", ") << arguments[i];
            }
            out << ')';
            // The failing call needs its own line end here, because After, which otherwise writes
            // it, is not reached.
            if (fail) out << " -> the arena raises a failure\n";
        }
        if (fail) {
            failAt_.reset();
            RaiseArenaFailure(slot, calls_);
        }
    }

    void After(Organism& organism, int slot, const Answer& answer) override {
        if (trace_ == nullptr) return;
        WriteAnswer(*trace_, organism, slot, answer);
        *trace_ << '\n';
    }

    std::uint32_t Calls() const { return calls_; }

private:
    std::ostream* trace_;
    std::optional<std::uint32_t> failAt_;
    std::uint32_t calls_ = 0;
};

Simulation::Simulation(World& world, OrgRunFn run, SimulationSettings settings)
    : world_(world),
      run_(run),
      settings_(settings),
      failedByKind_(static_cast<std::size_t>(world.Kinds())) {}

void Simulation::RunTick() {
    StartTick();
    for (std::size_t i = 0; i < world_.Count(); ++i) {
        // Tested when the turn comes up, so an organism killed earlier in the same tick gets
        // neither upkeep nor a turn.
        if (world_.At(i).state.alive) {
            BeginTurn(i);
            PlayTurn(i);
        } else if (settings_.trace == TurnId{tick_, i} && settings_.traceOut != nullptr) {
            *settings_.traceOut << "trace: tick " << tick_ << ", organism " << i + 1 << " ("
                                << world_.At(i).Name() << ") is dead and takes no turn\n";
        }
    }
}

void Simulation::BeginTurn(std::size_t index) { world_.Upkeep(world_.At(index)); }

void Simulation::PlayTurn(std::size_t index) {
    Organism& organism = world_.At(index);
    const OrganismState& state = organism.state;
    const TurnId turn{tick_, index};
    std::ostream* trace =
        settings_.trace == turn && settings_.traceOut != nullptr ? settings_.traceOut : nullptr;
    const bool failing = settings_.fail && settings_.fail->turn == turn;
    ++turns_;

    // An ordinary turn goes without a TurnMonitor, and a monitor already set on the organism stays
    // in place and sees the calls.
    if (trace == nullptr && !failing) {
        const TurnOutcome outcome = CallTurn(run_, &organism);
        if (outcome.failed) Report(index, outcome.failure);
        return;
    }

    // This monitor lives only as long as the turn, so the organism must not keep a pointer to it.
    // The previous one, which sees none of this turn's calls, is put back right after CallTurn.
    TurnMonitor monitor(trace, failing ? std::optional(settings_.fail->call) : std::nullopt);
    CallMonitor* const previous = organism.Monitor();
    organism.SetMonitor(&monitor);
    if (trace != nullptr) {
        *trace << "trace: tick " << tick_ << ", organism " << index + 1 << " (" << organism.Name()
               << ") at (" << state.x << ", " << state.y << "), health " << int{state.health}
               << ", energy " << int{state.energy} << ", charge " << int{state.charge} << ", mark "
               << state.mark << '\n';
    }
    const TurnOutcome outcome = CallTurn(run_, &organism);
    organism.SetMonitor(previous);
    if (trace != nullptr) {
        *trace << "trace: end of turn after " << monitor.Calls() << " calls"
               << (outcome.failed ? ", failed" : "") << '\n';
    }
    if (outcome.failed) Report(index, outcome.failure);
}

// Counts before checking for an output, so the totals hold even when nothing is printed. The kind
// serves as an index and must be below world.Kinds().
void Simulation::Report(std::size_t index, const std::string& failure) {
    ++failedTurns_;
    ++failedByKind_[static_cast<std::size_t>(world_.At(index).state.kind)];
    if (settings_.reportOut == nullptr) return;
    *settings_.reportOut << "torvasin-arena: tick " << tick_ << ", organism " << index + 1 << " ("
                         << world_.At(index).Name() << "): turn failed: " << failure
                         << "; the run goes on\n";
}

}  // namespace torvasin::arena
