// The run loop: ticks, one OrgRun per living organism per tick, the trace of
// one turn, and the failures caught along the way.
#ifndef TORVASIN_ARENA_SIMULATION_H
#define TORVASIN_ARENA_SIMULATION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OrgInterface.h"
#include "adapter/OrganismTable.h"
#include "world/World.h"

namespace torvasin::arena {

// One turn: a tick (from 1) and an organism's index (from 0).
struct TurnId {
    std::int64_t tick = 1;
    std::size_t organism = 0;
    bool operator==(const TurnId&) const = default;
};

// The arena's own failure, raised by the call with this number (from 1) in
// the given turn.
struct InjectedFailure {
    TurnId turn;
    std::uint32_t call = 1;
};

// Turns whose calls are printed: one organism's (index from 0) in ticks
// `from` to `to`.
struct TraceRange {
    std::int64_t from = 1;
    std::int64_t to = 1;
    std::size_t organism = 0;
    bool Covers(const TurnId& turn) const {
        return turn.organism == organism && turn.tick >= from && turn.tick <= to;
    }
};

// What one turn cost: its tick, its host calls and its time.
struct TurnCost {
    std::int64_t tick = 0;
    std::uint32_t calls = 0;
    std::uint64_t nanoseconds = 0;
};

struct SimulationSettings {
    std::vector<TraceRange> trace;        // the turns whose calls are printed
    std::optional<InjectedFailure> fail;  // the call that raises
    std::ostream* traceOut = nullptr;     // where the trace goes
    std::ostream* reportOut = nullptr;    // where failed turns are reported
    // Per kind, the library that drives it, named in the failure reports;
    // empty when every kind has the same one.
    std::vector<std::string> libraryOfKind;
    // When set, each organism's state at the start of its turn, by index
    // (for the replay page).
    std::vector<TurnStart>* turnStarts = nullptr;
};

class Simulation {
public:
    // Every kind driven by one library's OrgRun.
    Simulation(World& world, OrgRunFn run, SimulationSettings settings);
    // Each kind by its own: runByKind[kind], one for each of the world's kinds.
    Simulation(World& world, std::vector<OrgRunFn> runByKind, SimulationSettings settings);
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // The next tick: every organism that is alive when its turn comes takes
    // one, in index order.
    void RunTick();

    // The tick under way or last run; 0 before the first.
    std::int64_t Tick() const { return tick_; }
    std::int64_t Turns() const { return turns_; }
    std::int64_t FailedTurns() const { return failedTurns_; }
    // The failed turns of each kind, by kind.
    const std::vector<std::int64_t>& FailedByKind() const { return failedByKind_; }
    // The references held on an organism: 1, the arena's own, between turns
    // that give back what they take.
    std::uint32_t References(std::size_t index) const {
        return index < references_.size() ? references_[index] : 1;
    }
    // The monitor that sees every call of every turn from now on (the trace
    // and the injected failure take its place in their turn); null for none.
    void SetMonitor(CallMonitor* monitor) { monitor_ = monitor; }
    // When set, each turn's cost from now on, by organism index (the calls
    // are counted on the watched table, which is slower); null for none.
    void SetTurnCosts(std::vector<TurnCost>* costs) { costs_ = costs; }

private:
    // The tests take a tick in its steps (tests/arena/SimulationSteps.h).
    friend class SimulationSteps;
    class TurnMonitor;
    // A tick in steps: the tick begins, then each turn is upkeep followed
    // by OrgRun.
    void StartTick() { ++tick_; }
    bool Traced(const TurnId& turn) const;
    void BeginTurn(std::size_t index);
    void PlayTurn(std::size_t index);
    void Report(std::size_t index, const std::string& failure);

    World& world_;
    // One table serves every turn, aimed at the organism whose turn it is;
    // each organism's references are kept between its turns.
    OrganismTable table_;
    std::vector<std::uint32_t> references_;
    CallMonitor* monitor_ = nullptr;
    std::vector<TurnCost>* costs_ = nullptr;
    std::vector<OrgRunFn> runByKind_;
    SimulationSettings settings_;
    std::int64_t tick_ = 0;
    std::int64_t turns_ = 0;
    std::int64_t failedTurns_ = 0;
    std::vector<std::int64_t> failedByKind_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SIMULATION_H
