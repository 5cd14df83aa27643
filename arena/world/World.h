// The arena's world: a grid of cells with levels 0..255, the organisms on
// it, and the rules that the organisms' actions follow. It holds no host
// table: the host adapter (adapter/) turns each call on the interface into
// a read of the world or one of its rules.
//
// The folder:
//   World.h      the grid, the organisms' state, the rules, the paths
//   Random.h     the generator the world is made from
#ifndef TORVASIN_ARENA_WORLD_H
#define TORVASIN_ARENA_WORLD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace torvasin::arena {

inline constexpr int kMinKinds = 2;
inline constexpr int kMaxKinds = 4;

// The name every organism of a kind answers GetName with; valid for the
// whole run.
inline constexpr const char* kKindNames[kMaxKinds] = {"Amber", "Cobalt", "Jade", "Crimson"};
inline const char* KindName(int kind) { return kKindNames[kind]; }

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

// The rule constants, as docs/world.md states them.
namespace rules {
inline constexpr std::uint8_t kStartHealth = 100;
inline constexpr std::uint8_t kStartEnergy = 100;
inline constexpr int kFeedDivisor = 32;     // energy gained per turn: own level / 32
inline constexpr int kChargePerTurn = 4;    // charge gained per turn
inline constexpr int kHealPerGated = 8;     // health gained by GatedAction
inline constexpr int kChargePerGated = 16;  // charge spent by GatedAction
inline constexpr int kBaseDamage = 4;       // damage: 4 + charge / 16 - shield / 32, at least 1
inline constexpr int kChargeDamageDivisor = 16;
inline constexpr int kShieldDivisor = 32;
inline constexpr int kLatticeSpacing = 16;  // levels: interpolated between lattice points
inline constexpr int kBarrenBelow = 96;     // interpolated values below it give level 0
}  // namespace rules

// The paths are kept as corners while they hold at most this many in all;
// past that the world counts the steps into each cell instead.
inline constexpr std::size_t kPathCornerBudget = 200000;

// Where the organisms went once their paths grew too long: per cell, row by
// row, the steps into it (saturating) and the kind that made the last one.
struct VisitMap {
    std::vector<std::uint32_t> steps;
    std::vector<std::uint8_t> lastKind;
};

// Everything the world keeps about one organism.
struct OrganismState {
    std::int32_t index = 0;  // creation order, from 0
    int kind = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t health = rules::kStartHealth;  // GaugeA; the organism dies at 0
    std::uint8_t energy = rules::kStartEnergy;  // GaugeB; a step costs 1
    std::uint8_t charge = 0;                    // GaugeC; drives attack damage
    std::int32_t mark = 0;
    std::array<std::int32_t, kMemoryCells> memory{};
    std::uint8_t glow = 255;  // last PutA: opacity of its dot in the picture
    std::int32_t size = 0;    // last PutB: radius of its dot
    std::uint8_t shield = 0;  // last PutC: lowers the damage it takes
    Colour colour;            // last PutTriple: colour of its dot
    bool coloured = false;    // whether PutTriple gave it one
    bool alive = true;

    std::int64_t moves = 0;        // steps taken
    std::int64_t attacks = 0;      // Attack calls
    std::int64_t hits = 0;         // attacks that found a target
    std::int64_t gated = 0;        // GatedAction calls
    std::int32_t lastTarget = -1;  // organism hit by the last Attack, -1 for none
    std::int32_t lastDamage = 0;

    std::vector<Point> path;  // where it has been, corners only
};

// An organism as its turn starts, after the upkeep: what the trace's first
// line shows.
struct TurnStart {
    std::int64_t tick = 0;  // the tick of its last turn; 0 before the first
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t health = 0;
    std::uint8_t energy = 0;
    std::uint8_t charge = 0;
    std::int32_t mark = 0;
};

// A death, as the world's rules make it: the organism that died, the one
// whose attack killed it (the only way to die), and where it fell.
struct Death {
    std::int32_t organism = 0;  // index, from 0
    std::int32_t attacker = 0;  // index, from 0
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct WorldSettings {
    std::int32_t width = 256;
    std::int32_t height = 256;
    int kinds = 2;
    std::int32_t perKind = 100;
    std::uint64_t seed = 1;
    bool recordPaths = true;  // for the picture
};

struct Gauges {
    std::uint8_t health = rules::kStartHealth;
    std::uint8_t energy = rules::kStartEnergy;
    std::uint8_t charge = 0;
};

class World {
public:
    // A grid of the given size with every level 0 and no organism.
    World(std::int32_t width, std::int32_t height, int kinds);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Levels, then organisms, from the seed (docs/world.md gives the steps).
    // The grid must hold kinds * perKind organisms.
    static std::unique_ptr<World> Generate(const WorldSettings& settings);
    // About how many bytes Generate needs for a grid of this many cells
    // with this many organisms and no paths, at its peak.
    static std::uint64_t GenerateFootprint(std::uint64_t cells, std::uint64_t organisms);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    int Kinds() const { return kinds_; }

    // One unsigned compare per axis: a negative coordinate turns into one
    // beyond every width.
    bool Inside(std::int64_t x, std::int64_t y) const {
        return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(width_) &&
               static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(height_);
    }
    // 0 outside the grid.
    std::uint8_t Level(std::int64_t x, std::int64_t y) const {
        return Inside(x, y) ? static_cast<std::uint8_t>(cells_[Cell(x, y)] & kLevelMask)
                            : std::uint8_t{0};
    }
    void SetLevel(std::int32_t x, std::int32_t y, std::uint8_t level) {
        CellWord& cell = cells_[Cell(x, y)];
        cell = (cell & ~kLevelMask) | level;
    }
    // The index of the living organism on the cell; -1 when it is free or
    // outside the grid.
    std::int32_t OccupantAt(std::int64_t x, std::int64_t y) const {
        return Inside(x, y) ? static_cast<std::int32_t>(cells_[Cell(x, y)] >> kOccupantShift) - 1
                            : -1;
    }
    // The kind name of the living organism on the cell; null when it is free
    // or outside the grid.
    const char* OccupantName(std::int64_t x, std::int64_t y) const {
        if (!Inside(x, y)) return nullptr;
        const CellWord cell = cells_[Cell(x, y)];
        return cell >> kOccupantShift == 0 ? nullptr : KindName(OccupantKind(cell));
    }

    // OccupantName for the organism `from` looking around: an occupant of
    // another kind may be attacked next, so its state is asked for now, to
    // be in the cache by the time the attack reads it.
    const char* OccupantSeenBy(const OrganismState& from, std::int64_t x, std::int64_t y) const {
        if (!Inside(x, y)) return nullptr;
        const CellWord cell = cells_[Cell(x, y)];
        if (cell >> kOccupantShift == 0) return nullptr;
        const int kind = OccupantKind(cell);
        if (kind != from.kind) {
            __builtin_prefetch(&At((cell >> kOccupantShift) - 1).shield, 1);
        }
        return KindName(kind);
    }

    // Places a new organism on a free cell inside the grid; its index is
    // the number of organisms before it. Its state stays where it is for
    // the world's life.
    OrganismState& Add(int kind, std::int32_t x, std::int32_t y, Gauges gauges = {});
    std::size_t Count() const { return count_; }
    OrganismState& At(std::size_t index) { return blocks_[index / kBlock][index % kBlock]; }
    const OrganismState& At(std::size_t index) const {
        return blocks_[index / kBlock][index % kBlock];
    }

    // Where each death is added as it happens; null (the default) for
    // nowhere.
    void LogDeaths(std::vector<Death>* log) { deaths_ = log; }

    // Whether steps are added to the organisms' paths (on by default).
    void RecordPaths(bool on) { recordPaths_ = on; }
    // Null while the paths are kept; then every organism's path is empty.
    const VisitMap* Visits() const { return visits_.get(); }

    // --- The rules.
    // Before each turn: energy += own level / 32, charge += 4, both up to 255.
    void Upkeep(OrganismState& organism);
    // Move: up to steps single steps in the direction, stopping at the
    // first that is blocked.
    void Move(OrganismState& organism, std::int32_t direction, std::int32_t steps);
    // One step; false when it is blocked (edge, occupant, no energy, or an
    // unknown direction).
    bool Step(OrganismState& organism, std::int32_t direction);
    // Strikes the first neighbour of another kind; it dies at health 0.
    void Attack(OrganismState& organism);
    // health += 8 (up to 255), charge -= 16 (down to 0).
    void GatedAction(OrganismState& organism);

    // Organisms a world holds at most: each cell has room for one more than
    // the largest index (0 stands for a free cell).
    static constexpr std::size_t kOccupantLimit = (std::size_t{1} << 22) - 1;

private:
    // One cell in one word, all that a neighbourhood look needs: the level
    // in bits 0-7, the occupant's kind in bits 8-9 and its index + 1 in bits
    // 10-31, 0 when the cell is free.
    using CellWord = std::uint32_t;
    static constexpr CellWord kLevelMask = 0xFFu;
    static constexpr int kKindShift = 8;
    static constexpr int kOccupantShift = 10;
    static_assert(kMaxKinds <= 4, "a cell holds the kind in two bits");
    static int OccupantKind(CellWord cell) { return static_cast<int>((cell >> kKindShift) & 3u); }

    std::size_t Cell(std::int64_t x, std::int64_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    void AddToPath(OrganismState& state);
    void Visit(std::int32_t x, std::int32_t y, int kind);
    void PathsToVisits();
    void Vacate(const OrganismState& state) { cells_[Cell(state.x, state.y)] &= kLevelMask; }
    void Occupy(const OrganismState& state) {
        CellWord& cell = cells_[Cell(state.x, state.y)];
        cell = (cell & kLevelMask) | static_cast<CellWord>(state.kind) << kKindShift |
               static_cast<CellWord>(state.index + 1) << kOccupantShift;
    }

    std::int32_t width_;
    std::int32_t height_;
    int kinds_;
    std::vector<CellWord> cells_;  // row by row
    // The organisms in blocks that never move once made, so that a state
    // stays where it is and finding one is a shift and a mask.
    static constexpr std::size_t kBlock = 1024;
    std::vector<std::unique_ptr<OrganismState[]>> blocks_;
    std::size_t count_ = 0;
    bool recordPaths_ = true;
    std::size_t pathCorners_ = 0;
    std::unique_ptr<VisitMap> visits_;
    std::vector<Death>* deaths_ = nullptr;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_WORLD_H
