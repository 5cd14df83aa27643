// The host adapter: the plug-in's interface over the arena's world. Each
// organism gets a table whose calls read the world's data or apply one of
// its rules; the world itself knows nothing of the interface.
//
// The folder:
//   OrganismTable.h  the table of one organism over (World&, index), the
//                    tables of a world, and the monitor that watches calls
//   Simulation.h     the run loop: ticks, one OrgRun per living organism,
//                    the trace of one turn and the failures caught
#ifndef TORVASIN_ARENA_ORGANISM_TABLE_H
#define TORVASIN_ARENA_ORGANISM_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "Calls.h"
#include "OrgInterface.h"
#include "Table.h"
#include "World.h"

namespace torvasin::arena {

class OrganismTable;

// Watches the calls made on an organism: the trace, the injected failure
// and the benchmark's recorder. Before runs when a call begins, before it
// has any effect, and may raise a failure; After runs when it returns, with
// what it answered.
class CallMonitor {
public:
    virtual void Before(OrganismTable& organism, const host::Call& call) = 0;
    virtual void After(OrganismTable& organism, const host::Call& call,
                       const host::Answer& answer) = 0;

protected:
    ~CallMonitor() = default;
};

// One organism of the world as the plug-in sees it. The host kit builds the
// interface's table from the methods below; each works on the world's data
// of organism index directly.
class OrganismTable final : public host::Table<OrganismTable> {
public:
    OrganismTable(World& world, std::size_t index) : world_(&world), state_(&world.At(index)) {}

    OrganismState& State() { return *state_; }
    const OrganismState& State() const { return *state_; }
    const World& Home() const { return *world_; }
    // The references held: the arena's own one and the plug-in's.
    std::uint32_t References() const { return references_; }

    // The monitor that sees every call from now on; null for none.
    void SetMonitor(CallMonitor* monitor) { monitor_ = monitor; }
    CallMonitor* Monitor() const { return monitor_; }

    // --- The slots the table serves. Without a monitor a call costs one
    // test on top of its own work.
    void Enter(const host::Call& call) {
        if (monitor_ != nullptr) [[unlikely]]
            Before(call);
    }
    void Leave(const host::Call& call, std::uint32_t word, const char* text) {
        if (monitor_ != nullptr) [[unlikely]]
            After(call, word, text);
    }
    // QueryInterface (answered with no interface) and the placeholders are
    // traced like any call and have no effect.
    void Unexpected(int slot) {
        Enter({slot});
        Leave({slot}, 0, nullptr);
    }
    std::uint32_t AddRef() { return ++references_; }
    std::uint32_t Release() { return --references_; }
    std::uint8_t GaugeA() { return State().health; }
    std::uint8_t GaugeB() { return State().energy; }
    std::uint8_t GaugeC() { return State().charge; }
    std::int32_t GetX() { return State().x; }
    std::int32_t GetY() { return State().y; }
    const char* GetName() { return KindName(State().kind); }
    std::int32_t GetMark() { return State().mark; }
    std::int32_t GetMemory(std::int32_t index) {
        return IsMemoryCell(index) ? State().memory[static_cast<std::size_t>(index)] : 0;
    }
    void PutA(std::uint8_t level) { State().glow = level; }
    void PutB(std::int32_t value) { State().size = value; }
    void PutC(std::uint8_t gauge) { State().shield = gauge; }
    void Move(std::int32_t direction, std::int32_t steps) {
        world_->Move(State(), direction, steps);
    }
    void GatedAction() { world_->GatedAction(State()); }
    void Attack() { world_->Attack(State()); }
    std::uint8_t GetCellLevel(std::int32_t dx, std::int32_t dy) {
        const OrganismState& state = State();
        return world_->Level(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy);
    }
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy) {
        const OrganismState& state = State();
        return world_->OccupantName(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy);
    }
    void SetMemory(std::int32_t index, std::int32_t value) {
        if (IsMemoryCell(index)) State().memory[static_cast<std::size_t>(index)] = value;
    }
    void PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) {
        OrganismState& state = State();
        state.colour = {gauge, ClampedByte(second), ClampedByte(third)};
        state.coloured = true;
    }
    void PutMark(std::int32_t mark) { State().mark = mark; }

private:
    void Before(const host::Call& call);
    void After(const host::Call& call, std::uint32_t word, const char* text);
    static bool IsMemoryCell(std::int32_t index) { return index >= 0 && index < kMemoryCells; }
    static std::uint8_t ClampedByte(std::int32_t value) {
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }

    World* world_;
    OrganismState* state_;  // the world's, which never moves
    CallMonitor* monitor_ = nullptr;
    std::uint32_t references_ = 1;  // the arena's own reference
};

// The tables of a world's organisms, one for each, made for the organisms
// added since the last look. A table stays where it was made: the plug-in
// holds its address for a turn.
class OrganismTables {
public:
    explicit OrganismTables(World& world) : world_(world) { Grow(); }
    OrganismTables(const OrganismTables&) = delete;
    OrganismTables& operator=(const OrganismTables&) = delete;

    OrganismTable& operator[](std::size_t index) {
        if (index >= tables_.size()) Grow();
        return tables_[index];
    }
    IOrganism* Interface(std::size_t index) { return (*this)[index].Interface(); }

private:
    void Grow() {
        while (tables_.size() < world_.Count()) tables_.emplace_back(world_, tables_.size());
    }

    World& world_;
    std::deque<OrganismTable> tables_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_TABLE_H
