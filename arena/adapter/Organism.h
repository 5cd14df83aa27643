// One organism of the arena, as the plug-in sees it: the host's IOrganism,
// answering from the arena's own state and acting on the world's rules.
#ifndef TORVASIN_ARENA_ORGANISM_H
#define TORVASIN_ARENA_ORGANISM_H

#include <array>
#include <cstdint>
#include <vector>

#include "Calls.h"
#include "OrgInterface.h"
#include "Table.h"

namespace torvasin::arena {

class World;
class Organism;

// Watches the calls made on an organism: the trace, the injected failure
// and the benchmark's recorder. Before runs when a call begins, before it
// has any effect, and may raise a failure; After runs when it returns, with
// what it answered.
class CallMonitor {
public:
    virtual void Before(Organism& organism, const host::Call& call) = 0;
    virtual void After(Organism& organism, const host::Call& call, const host::Answer& answer) = 0;

protected:
    ~CallMonitor() = default;
};

inline constexpr std::int32_t kMemoryCells = 16;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Everything the arena keeps about one organism.
struct OrganismState {
    std::int32_t index = 0;  // creation order, from 0
    int kind = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t health = 100;  // GaugeA; the organism dies at 0
    std::uint8_t energy = 100;  // GaugeB; a step costs 1
    std::uint8_t charge = 0;    // GaugeC; drives attack damage
    std::int32_t mark = 0;
    std::array<std::int32_t, kMemoryCells> memory{};
    std::uint8_t glow = 255;  // last PutA: opacity of its dot in the picture
    std::int32_t size = 0;    // last PutB: radius of its dot
    std::uint8_t shield = 0;  // last PutC: lowers the damage it takes
    Colour colour;            // last PutTriple: colour of its dot
    bool alive = true;
    std::uint32_t references = 1;  // the arena's own reference

    std::int64_t moves = 0;        // steps taken
    std::int64_t attacks = 0;      // Attack calls
    std::int64_t hits = 0;         // attacks that found a target
    std::int64_t gated = 0;        // GatedAction calls
    std::int32_t lastTarget = -1;  // organism hit by the last Attack, -1 for none
    std::int32_t lastDamage = 0;

    std::vector<Point> path;  // where it has been, corners only
};

// The host kit builds the interface's table from the methods below.
class Organism final : public host::Table<Organism> {
public:
    Organism(World& world, const OrganismState& initial) : state(initial), world_(world) {}

    OrganismState state;

    // The monitor that sees every call from now on; null for none.
    void SetMonitor(CallMonitor* monitor) { monitor_ = monitor; }
    CallMonitor* Monitor() const { return monitor_; }
    const char* Name() const;
    const World& Home() const { return world_; }

    // --- The slots the table serves.
    void Enter(const host::Call& call) {
        if (monitor_ != nullptr) monitor_->Before(*this, call);
    }
    void Leave(const host::Call& call, std::uint32_t word, const char* text) {
        if (monitor_ != nullptr) monitor_->After(*this, call, host::Answer::Of(word, text));
    }
    // QueryInterface (answered with no interface) and the placeholders are
    // traced like any call and have no effect.
    void Unexpected(int slot) {
        Enter({slot});
        Leave({slot}, 0, nullptr);
    }
    std::uint32_t AddRef() { return ++state.references; }
    std::uint32_t Release() { return --state.references; }
    std::uint8_t GaugeA() { return state.health; }
    std::uint8_t GaugeB() { return state.energy; }
    std::uint8_t GaugeC() { return state.charge; }
    std::int32_t GetX() { return state.x; }
    std::int32_t GetY() { return state.y; }
    const char* GetName() { return Name(); }
    std::int32_t GetMark() { return state.mark; }
    std::int32_t GetMemory(std::int32_t index);
    void PutA(std::uint8_t level) { state.glow = level; }
    void PutB(std::int32_t value) { state.size = value; }
    void PutC(std::uint8_t gauge) { state.shield = gauge; }
    void Move(std::int32_t direction, std::int32_t steps);
    void GatedAction();
    void Attack();
    std::uint8_t GetCellLevel(std::int32_t dx, std::int32_t dy);
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy);
    void SetMemory(std::int32_t index, std::int32_t value);
    void PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third);
    void PutMark(std::int32_t mark) { state.mark = mark; }

private:
    World& world_;
    CallMonitor* monitor_ = nullptr;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_H
