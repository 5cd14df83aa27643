// One organism of the arena, as the plug-in sees it: the host's IOrganism,
// answering from the arena's own state and acting on the world's rules.
#ifndef TORVASIN_ARENA_ORGANISM_H
#define TORVASIN_ARENA_ORGANISM_H

#include <array>
#include <cstdint>
#include <vector>

#include "OrgInterface.h"

namespace torvasin::arena {

class World;
class Organism;

// What a method answered, as a call monitor sees it.
struct Answer {
    enum class Kind { kNone, kNumber, kText };
    Kind kind = Kind::kNone;
    std::int64_t number = 0;
    const char* text = nullptr;
};

// Watches the calls made on an organism: the trace, the injected failure
// and the benchmark's recorder. Before runs when a call begins, before it
// has any effect, and may raise a failure; After runs when it returns.
class CallMonitor {
public:
    virtual void Before(Organism& organism, int slot, std::int32_t a, std::int32_t b,
                        std::int32_t c) = 0;
    virtual void After(Organism& organism, int slot, const Answer& answer) = 0;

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

class Organism final : public IOrganism {
public:
    Organism(World& world, const OrganismState& initial) : state(initial), world_(world) {}

    OrganismState state;

    // The monitor that sees every call from now on; null for none.
    void SetMonitor(CallMonitor* monitor) { monitor_ = monitor; }
    CallMonitor* Monitor() const { return monitor_; }
    const char* Name() const;
    const World& Home() const { return world_; }

    std::int32_t ORG_CALL QueryInterface(const void* iid, void** object) override;
    std::uint32_t ORG_CALL AddRef() override;
    std::uint32_t ORG_CALL Release() override;
    std::uint8_t ORG_CALL GaugeA() override;
    std::uint8_t ORG_CALL GaugeB() override;
    std::uint8_t ORG_CALL GaugeC() override;
    std::int32_t ORG_CALL GetX() override;
    std::int32_t ORG_CALL GetY() override;
    void ORG_CALL Reserved8() override;
    void ORG_CALL Reserved9() override;
    void ORG_CALL Reserved10() override;
    const char* ORG_CALL GetName() override;
    std::int32_t ORG_CALL GetMark() override;
    void ORG_CALL Reserved13() override;
    void ORG_CALL Reserved14() override;
    std::int32_t ORG_CALL GetMemory(std::int32_t index) override;
    void ORG_CALL Reserved16() override;
    void ORG_CALL Reserved17() override;
    void ORG_CALL Reserved18() override;
    void ORG_CALL Reserved19() override;
    void ORG_CALL Reserved20() override;
    void ORG_CALL Reserved21() override;
    void ORG_CALL Reserved22() override;
    void ORG_CALL PutA(std::uint8_t level) override;
    void ORG_CALL PutB(std::int32_t value) override;
    void ORG_CALL PutC(std::uint8_t gauge) override;
    void ORG_CALL Move(std::int32_t direction, std::int32_t steps) override;
    void ORG_CALL Reserved27() override;
    void ORG_CALL Reserved28() override;
    void ORG_CALL GatedAction() override;
    void ORG_CALL Attack() override;
    void ORG_CALL Reserved31() override;
    std::uint8_t ORG_CALL GetCellLevel(std::int32_t dx, std::int32_t dy) override;
    const char* ORG_CALL GetCellOccupant(std::int32_t dx, std::int32_t dy) override;
    void ORG_CALL SetMemory(std::int32_t index, std::int32_t value) override;
    void ORG_CALL Reserved35() override;
    void ORG_CALL PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) override;
    void ORG_CALL Reserved37() override;
    void ORG_CALL Reserved38() override;
    void ORG_CALL PutMark(std::int32_t mark) override;

private:
    void Enter(int slot, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0) {
        if (monitor_ != nullptr) monitor_->Before(*this, slot, a, b, c);
    }
    void Leave(int slot) {
        if (monitor_ != nullptr) monitor_->After(*this, slot, {});
    }
    template <typename Number>
    Number LeaveWith(int slot, Number value) {
        if (monitor_ != nullptr) {
            monitor_->After(*this, slot, {Answer::Kind::kNumber, value, nullptr});
        }
        return value;
    }
    const char* LeaveWith(int slot, const char* text) {
        if (monitor_ != nullptr) monitor_->After(*this, slot, {Answer::Kind::kText, 0, text});
        return text;
    }
    template <int Slot>
    void Placeholder() {
        Enter(Slot);
        Leave(Slot);
    }

    World& world_;
    CallMonitor* monitor_ = nullptr;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ORGANISM_H
