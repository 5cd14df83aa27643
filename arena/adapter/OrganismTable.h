// The host adapter: the plug-in's interface over the arena's world. The
// organism whose turn it is gets a table whose calls read the world's data
// or apply one of its rules; the world itself knows nothing of the
// interface.
//
// The folder:
//   OrganismTable.h  the slots of one organism over (World&, index), its
//                    plain table and its watched one, and the monitor that
//                    watches calls
//   Simulation.h     the run loop: ticks, one OrgRun per living organism,
//                    the trace of one turn and the failures caught
#ifndef TORVASIN_ARENA_ORGANISM_TABLE_H
#define TORVASIN_ARENA_ORGANISM_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Calls.h"
#include "OrgInterface.h"
#include "Table.h"
#include "world/World.h"

namespace torvasin::arena {

class OrganismView;

// Watches the calls made on an organism: the trace, the injected failure
// and the benchmark's recorder. Before runs when a call begins, before it
// has any effect, and may raise a failure; After runs when it returns, with
// what it answered.
class CallMonitor {
public:
    virtual void Before(OrganismView& organism, const host::Call& call) = 0;
    virtual void After(OrganismView& organism, const host::Call& call,
                       const host::Answer& answer) = 0;

protected:
    ~CallMonitor() = default;
};

// One organism of the world, as a table serves it: the world, the
// organism's state and the references held on it. A table may be aimed at
// one organism after another between turns.
class OrganismView {
public:
    OrganismView(World& world, std::size_t index) : world_(&world), state_(&world.At(index)) {}
    // Aimed at no organism yet.
    explicit OrganismView(World& world) : world_(&world), state_(nullptr) {}

    OrganismState& State() { return *state_; }
    const OrganismState& State() const { return *state_; }
    const World& Home() const { return *world_; }
    // The references held: the arena's own one and the plug-in's.
    std::uint32_t References() const { return references_; }

    // From now on the table serves this organism, whose references are these.
    void Aim(std::size_t index, std::uint32_t references) {
        state_ = &world_->At(index);
        references_ = references;
    }

protected:
    World* world_;
    OrganismState* state_;          // the world's; it does not move during a turn
    std::uint32_t references_ = 1;  // the arena's own reference
};

// What each slot does, on the world's data of the organism directly; the
// host kit's table calls these methods, and the compiler sees through them.
template <class Derived>
class OrganismSlots : public OrganismView, public host::Table<Derived> {
public:
    using OrganismView::OrganismView;

    std::uint32_t AddRef() { return ++references_; }
    std::uint32_t Release() { return --references_; }
    std::uint8_t GaugeA() { return state_->health; }
    std::uint8_t GaugeB() { return state_->energy; }
    std::uint8_t GaugeC() { return state_->charge; }
    std::int32_t GetX() { return state_->x; }
    std::int32_t GetY() { return state_->y; }
    const char* GetName() { return KindName(state_->kind); }
    std::int32_t GetMark() { return state_->mark; }
    std::int32_t GetMemory(std::int32_t index) {
        return IsMemoryCell(index) ? state_->memory[static_cast<std::size_t>(index)] : 0;
    }
    void PutA(std::uint8_t level) { state_->glow = level; }
    void PutB(std::int32_t value) { state_->size = value; }
    void PutC(std::uint8_t gauge) { state_->shield = gauge; }
    void Move(std::int32_t direction, std::int32_t steps) {
        world_->Move(*state_, direction, steps);
    }
    void GatedAction() { world_->GatedAction(*state_); }
    void Attack() { world_->Attack(*state_); }
    std::uint8_t GetCellLevel(std::int32_t dx, std::int32_t dy) {
        return world_->Level(std::int64_t{state_->x} + dx, std::int64_t{state_->y} + dy);
    }
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy) {
        return world_->OccupantSeenBy(*state_, std::int64_t{state_->x} + dx,
                                      std::int64_t{state_->y} + dy);
    }
    void SetMemory(std::int32_t index, std::int32_t value) {
        if (IsMemoryCell(index)) state_->memory[static_cast<std::size_t>(index)] = value;
    }
    void PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) {
        state_->colour = {gauge, ClampedByte(second), ClampedByte(third)};
        state_->coloured = true;
    }
    void PutMark(std::int32_t mark) { state_->mark = mark; }

private:
    static bool IsMemoryCell(std::int32_t index) { return index >= 0 && index < kMemoryCells; }
    static std::uint8_t ClampedByte(std::int32_t value) {
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    }
};

// One organism of the world as the plug-in sees it: each slot of the table
// is the slot's own work and nothing else. QueryInterface (answered with no
// interface) and the placeholders have no effect.
class OrganismTable final : public OrganismSlots<OrganismTable> {
public:
    using OrganismSlots::OrganismSlots;
    void Unexpected(int) {}
};

// The same organism with a monitor that sees every call: for the turns
// that are traced, fail on purpose or are recorded. QueryInterface and the
// placeholders are seen like any call and have no effect.
class WatchedTable final : public OrganismSlots<WatchedTable> {
public:
    WatchedTable(World& world, CallMonitor& monitor) : OrganismSlots(world), monitor_(&monitor) {}

    void Enter(const host::Call& call) { monitor_->Before(*this, call); }
    void Leave(const host::Call& call, std::uint32_t word, const char* text);
    void Unexpected(int slot) {
        Enter({slot});
        Leave({slot}, 0, nullptr);
    }

private:
    CallMonitor* monitor_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_TABLE_H
