/*
 * Plays the arena tick by tick: each organism alive when its turn comes, in index order, gets its
 * upkeep and then one OrgRun from its kind's plug-in. An unwatched turn uses the one shared plain
 * table, while a turn that is traced, timed, recorded or made to fail gets a watched table of its
 * own. Either way the organism's reference count goes into the table before the run and is stored
 * back after it. A failure comes back as an outcome, is counted and reported, and the loop goes
 * on.
 */
#include "adapter/Simulation.h"

#include <chrono>
#include <utility>

#include "CallOrgRun.h"
#include "Slots.h"
#include "adapter/FailedTurn.h"
#include "adapter/TurnPlace.h"

namespace torvasin::arena {
namespace {

// The failure the arena raises from one of its own methods, with the slot
// and the call's number in its turn (from 1) as parameters.
constexpr std::uint32_t kArenaFailureCode = 0xE0A7E0A1u;

// What was caught, in words.
std::string Describe(const host::Outcome& outcome) {
    // The parameters are read in the order TurnMonitor::Before packs them: slot first, then call
    // number. A failure raised at the third call ends in "call 3".
    if (outcome.failure && outcome.failure->code == kArenaFailureCode) {
        const auto slot = static_cast<int>(outcome.failure->parameters[0]);
        return "the arena raised a failure in " + std::string(host::SlotName(slot)) + ", call " +
               std::to_string(outcome.failure->parameters[1]);
    }
    return outcome.what;
}

// Completes the line that TurnMonitor::Before began. Slots with a result print the answer; the
// three actions have none, so their effect is read from the state as the call left it.
void WriteAnswer(std::ostream& out, const OrganismView& organism, int slot,
                 const host::Answer& answer) {
    const OrganismState& state = organism.State();
    switch (host::Slot(slot).result) {
        case host::Result::kText:
            if (!answer.text) {
                out << " -> null";
            } else {
                out << " -> \"" << *answer.text << '"';
            }
            return;
        case host::Result::kNone:
            break;
        default:
            out << " -> " << answer.Value(slot);
            return;
    }
    // What the actions did.
    if (slot == kSlotMove) {
        // The int{} matters: a stream writes a std::uint8_t as a character, so energy 65 would
        // come out as "A".
        out << " -> at (" << state.x << ", " << state.y << "), energy " << int{state.energy};
    } else if (slot == kSlotGatedAction) {
        out << " -> health " << int{state.health} << ", charge " << int{state.charge};
    } else if (slot == kSlotAttack) {
        // Tested before the cast below, since -1 as a std::size_t would be a huge index.
        if (state.lastTarget < 0) {
            out << " -> no target";
            return;
        }
        const OrganismState& target =
            organism.Home().At(static_cast<std::size_t>(state.lastTarget));
        // Organisms are numbered from 1 in messages and from 0 in the code, so index 0 prints as
        // organism 1.
        out << " -> hit organism " << target.index + 1 << " (" << KindName(target.kind) << ") for "
            << state.lastDamage << ", health " << int{target.health}
            << (target.alive ? "" : ", dead");
    }
}

// OrgRun for one turn, with the turn's place marked for what reports a
// fatal signal inside it.
host::Outcome PlayOrgRun(OrgRunFn run, IOrganism* organism, std::size_t index, int kind) {
    // The place is marked before the plug-in gets control and cleared once it is back. A caught
    // failure returns inside the outcome, so a failed turn is cleared too.
    EnterTurn(index, kind);
    host::Outcome outcome = host::CallOrgRun(run, organism);
    LeaveTurn();
    return outcome;
}

}  // namespace

// Counts the calls of one turn, prints them when the turn is traced, and
// raises the injected failure at its call.
class Simulation::TurnMonitor final : public CallMonitor {
public:
    TurnMonitor(std::ostream* trace, std::optional<std::uint32_t> failAt)
        : trace_(trace), failAt_(failAt) {}

    void Before(OrganismView&, const host::Call& call) override {
        ++calls_;
        // calls_ is already raised here, so the turn's first call is number 1, as InjectedFailure
        // counts.
        const bool fail = failAt_ && *failAt_ == calls_;
        if (trace_ != nullptr) {
            std::ostream& out = *trace_;
            out.width(6);
            out << calls_ << "  " << host::Describe(call);
            if (fail) out << " -> the arena raises a failure\n";
        }
        // The trace line already has its newline, because the failure takes the place of the
        // answer that After would add.
        if (fail) {
            failAt_.reset();
            host::Raise({kArenaFailureCode, {static_cast<std::uintptr_t>(call.slot), calls_}});
        }
    }

    void After(OrganismView& organism, const host::Call& call,
               const host::Answer& answer) override {
        if (trace_ == nullptr) return;
        WriteAnswer(*trace_, organism, call.slot, answer);
        *trace_ << '\n';
    }

    std::uint32_t Calls() const { return calls_; }

private:
    std::ostream* trace_;
    std::optional<std::uint32_t> failAt_;
    std::uint32_t calls_ = 0;
};

Simulation::Simulation(World& world, OrgRunFn run, SimulationSettings settings)
    : Simulation(world, std::vector<OrgRunFn>(static_cast<std::size_t>(world.Kinds()), run),
                 std::move(settings)) {}

// table_ starts aimed at no organism, and PlayTurn aims it before use. runByKind must hold one
// entry per kind, as it is indexed by kind without a check.
Simulation::Simulation(World& world, std::vector<OrgRunFn> runByKind, SimulationSettings settings)
    : world_(world),
      table_(world),
      runByKind_(std::move(runByKind)),
      settings_(std::move(settings)),
      failedByKind_(static_cast<std::size_t>(world.Kinds())) {}

void Simulation::RunTick() {
    StartTick();
    // Alive is read when the turn comes, not at the start of the tick: if organism 0 kills
    // organism 2, organism 2 takes no turn in this same tick.
    for (std::size_t i = 0; i < world_.Count(); ++i) {
        if (world_.At(i).alive) {
            BeginTurn(i);
            PlayTurn(i);
        } else if (Traced(TurnId{tick_, i}) && settings_.traceOut != nullptr) {
            *settings_.traceOut << "trace: tick " << tick_ << ", organism " << i + 1 << " ("
                                << KindName(world_.At(i).kind) << ") is dead and takes no turn\n";
        }
    }
}

bool Simulation::Traced(const TurnId& turn) const {
    for (const TraceRange& range : settings_.trace) {
        if (range.Covers(turn)) return true;
    }
    return false;
}

// Upkeep comes first, so the recorded start is the state the plug-in will meet, with upkeep
// already applied.
void Simulation::BeginTurn(std::size_t index) {
    OrganismState& state = world_.At(index);
    world_.Upkeep(state);
    if (settings_.turnStarts != nullptr) {
        std::vector<TurnStart>& starts = *settings_.turnStarts;
        // The vector only grows, and an entry changes only when its organism takes a turn. A dead
        // organism's entry therefore keeps the tick of its last one.
        if (starts.size() < world_.Count()) starts.resize(world_.Count());
        starts[index] = {tick_,        state.x,      state.y,   state.health,
                         state.energy, state.charge, state.mark};
    }
}

void Simulation::PlayTurn(std::size_t index) {
    const OrganismState& state = world_.At(index);
    const TurnId turn{tick_, index};
    std::ostream* trace =
        Traced(turn) && settings_.traceOut != nullptr ? settings_.traceOut : nullptr;
    const bool failing = settings_.fail && settings_.fail->turn == turn;
    const OrgRunFn run = runByKind_[static_cast<std::size_t>(state.kind)];
    // New entries start at 1, the arena's own reference, and existing ones keep their count. This
    // has to precede the line below, because a resize may move the storage that the reference
    // points into.
    if (index >= references_.size()) references_.resize(world_.Count(), 1);
    std::uint32_t& references = references_[index];
    ++turns_;

    if (trace == nullptr && !failing && monitor_ == nullptr && costs_ == nullptr) {
        table_.Aim(index, references);
        const host::Outcome outcome = PlayOrgRun(run, table_.Interface(), index, state.kind);
        // Stored even after a failed turn: a plug-in that calls AddRef once without Release starts
        // its next turn at 2.
        references = table_.References();
        if (outcome.failed) Report(index, Describe(outcome));
        return;
    }

    TurnMonitor monitor(trace, failing ? std::optional(settings_.fail->call) : std::nullopt);
    // A trace or an injected failure takes the turn from monitor_. When only costs are wanted
    // there is no monitor_, and the turn's own monitor just counts.
    WatchedTable watched(world_,
                         trace != nullptr || failing || monitor_ == nullptr ? monitor : *monitor_);
    watched.Aim(index, references);
    if (trace != nullptr) {
        *trace << "trace: tick " << tick_ << ", organism " << index + 1 << " ("
               << KindName(state.kind) << ") at (" << state.x << ", " << state.y << "), health "
               << int{state.health} << ", energy " << int{state.energy} << ", charge "
               << int{state.charge} << ", mark " << state.mark << '\n';
    }
    // Started after the trace header, so the time covers OrgRun and its watched calls, including
    // the printing of their trace lines.
    const auto started = std::chrono::steady_clock::now();
    const host::Outcome outcome = PlayOrgRun(run, watched.Interface(), index, state.kind);
    if (costs_ != nullptr) {
        if (costs_->size() < world_.Count()) costs_->resize(world_.Count());
        const auto spent = std::chrono::steady_clock::now() - started;
        (*costs_)[index] = {
            tick_, monitor.Calls(),
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count())};
    }
    references = watched.References();
    if (trace != nullptr) {
        *trace << "trace: end of turn after " << monitor.Calls() << " calls"
               << (outcome.failed ? ", failed" : "") << '\n';
    }
    if (outcome.failed) Report(index, Describe(outcome));
}

void Simulation::Report(std::size_t index, const std::string& failure) {
    // Both counts are raised before the stream is tested, so they hold even when nothing is
    // printed.
    ++failedTurns_;
    ++failedByKind_[static_cast<std::size_t>(world_.At(index).kind)];
    if (settings_.reportOut == nullptr) return;
    const int kind = world_.At(index).kind;
    const char* library = settings_.libraryOfKind.empty()
                              ? nullptr
                              : settings_.libraryOfKind[static_cast<std::size_t>(kind)].c_str();
    WriteFailedTurn(*settings_.reportOut,
                    {0, tick_, static_cast<std::int64_t>(index), kind, library})
        << failure << "; the run goes on\n";
}

}  // namespace torvasin::arena
