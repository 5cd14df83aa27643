/*
 * Builds a world from a seed and applies the rules that change it during a run. Generate draws the
 * levels first and then the organisms from one random sequence, so adding, dropping or reordering
 * a draw changes the world a seed gives. An organism's place is held twice, in its state and in
 * the cell word; Add, Step and Attack keep the two in agreement through Occupy and Vacate.
 * Recorded steps are kept as path corners until these pass a budget, after which counts per cell
 * replace them for good.
 */
#include "world/World.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "OrgInterface.h"  // the directions a move takes
#include "world/Random.h"

namespace torvasin::arena {
namespace {

// The sum is taken in int, so it cannot wrap before the cap: 250 + 8 gives 255, not 2. A negative
// amount has no floor here.
std::uint8_t AddCapped(std::uint8_t value, int amount) {
    return static_cast<std::uint8_t>(std::min(255, value + amount));
}
std::uint8_t SubtractFloored(std::uint8_t value, int amount) {
    return static_cast<std::uint8_t>(std::max(0, value - amount));
}

// The offsets an attack looks at, in order: dx outer, dy inner, the own
// cell left out.
struct Offset {
    int dx;
    int dy;
};
constexpr Offset kNeighbours[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                  {0, 1},   {1, -1}, {1, 0},  {1, 1}};

// Levels: a lattice of random values every kLatticeSpacing cells, row by
// row; each cell takes the bilinear mix of the four lattice points around
// it, and mixes below kBarrenBelow give barren cells (level 0).
void GenerateLevels(World& world, Random& random) {
    constexpr int spacing = rules::kLatticeSpacing;
    // A cell reads lattice points i and i + 1, so a partial last square needs two more than the
    // division gives: at width 250, 250 / 16 = 15, and cell 249 reads points 15 and 16, which
    // takes 17 columns.
    const std::int32_t columns = world.Width() / spacing + 2;
    const std::int32_t rows = world.Height() / spacing + 2;
    std::vector<int> lattice(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    for (int& value : lattice) value = random.Byte();
    const auto at = [&](std::int32_t i, std::int32_t j) {
        return lattice[static_cast<std::size_t>(j) * static_cast<std::size_t>(columns) +
                       static_cast<std::size_t>(i)];
    };
    for (std::int32_t y = 0; y < world.Height(); ++y) {
        const std::int32_t j = y / spacing;
        const int fy = y % spacing;
        for (std::int32_t x = 0; x < world.Width(); ++x) {
            const std::int32_t i = x / spacing;
            const int fx = x % spacing;
            // The weights add up to 16 on each axis, so the full mix is 256 times too large and is
            // divided once, at the end. With fx = 4, points 100 and 200 give 100 * 12 + 200 * 4 =
            // 2000, which is 16 * 125.
            const int top = at(i, j) * (spacing - fx) + at(i + 1, j) * fx;
            const int bottom = at(i, j + 1) * (spacing - fx) + at(i + 1, j + 1) * fx;
            const int mixed = (top * (spacing - fy) + bottom * fy) / (spacing * spacing);
            // Stretches 96..255 over 0..255: a mix of 96 gives 0, 175 gives 79 * 255 / 159 = 126,
            // and 255 gives 255.
            const int level = mixed < rules::kBarrenBelow ? 0
                                                          : (mixed - rules::kBarrenBelow) * 255 /
                                                                (255 - rules::kBarrenBelow);
            world.SetLevel(x, y, static_cast<std::uint8_t>(level));
        }
    }
}

}  // namespace

World::World(std::int32_t width, std::int32_t height, int kinds)
    : width_(width),
      height_(height),
      kinds_(kinds),
      cells_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

std::unique_ptr<World> World::Generate(const WorldSettings& settings) {
    auto world = std::make_unique<World>(settings.width, settings.height, settings.kinds);
    world->RecordPaths(settings.recordPaths);
    Random random(settings.seed);
    GenerateLevels(*world, random);

    // Organisms: each draws a cell and takes the first free one from there in
    // row order, then its charge; the kinds take turns. They are numbered in
    // row order of their cells, so that turns sweep the grid.
    const std::size_t cells = world->cells_.size();
    const std::int64_t count = std::int64_t{settings.kinds} * settings.perKind;
    // This check also makes the search below end: with no more organisms than cells, each one
    // still finds a free cell.
    if (count > static_cast<std::int64_t>(cells)) {
        throw std::invalid_argument("the grid cannot hold the organisms");
    }
    struct Placement {
        std::size_t cell;
        int kind;
        std::uint8_t charge;
    };
    std::vector<Placement> placements;
    placements.reserve(static_cast<std::size_t>(count));
    std::vector<bool> taken(cells, false);
    for (std::int64_t i = 0; i < count; ++i) {
        // The search wraps at the last cell: in a grid of 10 with 8, 9 and 0 taken, a draw of 8
        // lands on 1.
        std::size_t cell = static_cast<std::size_t>(random.Below(cells));
        while (taken[cell]) cell = cell + 1 == cells ? 0 : cell + 1;
        taken[cell] = true;
        placements.push_back({cell, static_cast<int>(i % settings.kinds), random.Byte()});
    }
    std::sort(placements.begin(), placements.end(),
              [](const Placement& a, const Placement& b) { return a.cell < b.cell; });
    const auto width = static_cast<std::size_t>(world->width_);
    for (const Placement& placement : placements) {
        Gauges gauges;
        gauges.charge = placement.charge;
        world->Add(placement.kind, static_cast<std::int32_t>(placement.cell % width),
                   static_cast<std::int32_t>(placement.cell / width), gauges);
    }
    return world;
}

std::uint64_t World::GenerateFootprint(std::uint64_t cells, std::uint64_t organisms) {
    // The cells, the organisms, and while they are placed one bit per cell
    // and one placement each.
    return cells * sizeof(CellWord) + cells / 8 + (organisms + kBlock) * sizeof(OrganismState) +
           organisms * 16;
}

// The checks come before any change, so a refused organism leaves the world as it was. The index
// must be set before Occupy, which writes index + 1 into the cell.
OrganismState& World::Add(int kind, std::int32_t x, std::int32_t y, Gauges gauges) {
    if (!Inside(x, y) || OccupantAt(x, y) != -1 || kind < 0 || kind >= kinds_) {
        throw std::invalid_argument("an organism needs a free cell inside the grid");
    }
    if (count_ >= kOccupantLimit) {
        throw std::invalid_argument("a world holds at most 4194303 organisms");
    }
    OrganismState state;
    state.index = static_cast<std::int32_t>(count_);
    state.kind = kind;
    state.x = x;
    state.y = y;
    state.health = gauges.health;
    state.energy = gauges.energy;
    state.charge = gauges.charge;
    if (recordPaths_) state.path.push_back({x, y});
    Occupy(state);
    // A block is due whenever the count is a multiple of 1024, the first at 0. Growing blocks_
    // moves only the pointers, so references handed out earlier stay valid.
    if (count_ % kBlock == 0) blocks_.push_back(std::make_unique<OrganismState[]>(kBlock));
    OrganismState& placed = At(count_++);
    placed = std::move(state);
    return placed;
}

void World::Upkeep(OrganismState& state) {
    // Whole division: a level of 200 feeds 200 / 32 = 6, and a level under 32 feeds nothing.
    state.energy = AddCapped(state.energy, Level(state.x, state.y) / rules::kFeedDivisor);
    state.charge = AddCapped(state.charge, rules::kChargePerTurn);
}

void World::Move(OrganismState& organism, std::int32_t direction, std::int32_t steps) {
    // A straight line leaves the grid within max(width, height) steps.
    const std::int32_t limit = std::min(steps, std::max(width_, height_));
    for (std::int32_t i = 0; i < limit; ++i) {
        if (!Step(organism, direction)) break;
    }
}

bool World::Step(OrganismState& state, std::int32_t direction) {
    std::int64_t x = state.x;
    std::int64_t y = state.y;
    switch (direction) {
        case kOrgLowerY:
            --y;
            break;
        case kOrgLowerX:
            --x;
            break;
        case kOrgRaiseY:
            ++y;
            break;
        case kOrgRaiseX:
            ++x;
            break;
        default:
            return false;
    }
    if (!Inside(x, y) || OccupantAt(x, y) != -1 || state.energy == 0) return false;
    // Vacate finds the cell through the state's coordinates, so it must run before they change,
    // and Occupy after.
    Vacate(state);
    state.x = static_cast<std::int32_t>(x);
    state.y = static_cast<std::int32_t>(y);
    Occupy(state);
    --state.energy;
    ++state.moves;
    if (recordPaths_) AddToPath(state);
    return true;
}

void World::AddToPath(OrganismState& state) {
    if (visits_ != nullptr) {
        Visit(state.x, state.y, state.kind);
        return;
    }
    std::vector<Point>& path = state.path;
    const Point here{state.x, state.y};
    // A step that goes on in the direction of the last segment moves the
    // segment's end instead of adding a corner.
    if (path.size() >= 2) {
        const Point last = path[path.size() - 1];
        const Point before = path[path.size() - 2];
        const std::int64_t lx = last.x - before.x;
        const std::int64_t ly = last.y - before.y;
        const std::int64_t dx = here.x - last.x;
        const std::int64_t dy = here.y - last.y;
        // The cross product is 0 when both vectors lie on one line, and the dot product is
        // positive when they point the same way. After (0, 0) to (3, 0), a step to (4, 0) gives 0
        // and 3 and stretches the segment; a step back to (2, 0) gives 0 and -3 and adds a corner.
        if (lx * dy - ly * dx == 0 && lx * dx + ly * dy > 0) {
            path.back() = here;
            return;
        }
    }
    path.push_back(here);
    // Counts corners added by steps, over all organisms, without their starting points. The corner
    // is pushed first, so that the conversion counts this step too.
    if (++pathCorners_ > kPathCornerBudget) PathsToVisits();
}

void World::Visit(std::int32_t x, std::int32_t y, int kind) {
    const std::size_t cell = Cell(x, y);
    std::uint32_t& steps = visits_->steps[cell];
    if (steps != UINT32_MAX) ++steps;
    visits_->lastKind[cell] = static_cast<std::uint8_t>(kind);
}

void World::PathsToVisits() {
    visits_ = std::make_unique<VisitMap>();
    visits_->steps.assign(cells_.size(), 0);
    visits_->lastKind.assign(cells_.size(), 0);
    for (std::size_t index = 0; index < count_; ++index) {
        OrganismState& organism = At(index);
        std::vector<Point>& path = organism.path;
        // Begins at the second point, as the starting cell was not stepped into: a run from (2, 5)
        // to (4, 5) counts (3, 5) and (4, 5).
        for (std::size_t i = 1; i < path.size(); ++i) {
            // Corners are joined by straight runs along one axis.
            Point at = path[i - 1];
            const Point to = path[i];
            while (!(at == to)) {
                at.x += at.x < to.x ? 1 : at.x > to.x ? -1 : 0;
                at.y += at.y < to.y ? 1 : at.y > to.y ? -1 : 0;
                Visit(at.x, at.y, organism.kind);
            }
        }
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<Point>().swap(path);
    }
}

void World::Attack(OrganismState& state) {
    ++state.attacks;
    state.lastTarget = -1;
    state.lastDamage = 0;
    for (const Offset offset : kNeighbours) {
        const std::int64_t x = std::int64_t{state.x} + offset.dx;
        const std::int64_t y = std::int64_t{state.y} + offset.dy;
        if (!Inside(x, y)) continue;
        const CellWord cell = cells_[Cell(x, y)];
        // Free cells and the organism's own kind are passed over by the cell word alone, without
        // loading the occupant's state.
        if (cell >> kOccupantShift == 0 || OccupantKind(cell) == state.kind) continue;
        const auto index = static_cast<std::int32_t>(cell >> kOccupantShift) - 1;
        OrganismState& target = At(static_cast<std::size_t>(index));

        // Charge 200 against shield 64 gives 4 + 12 - 2 = 14; charge 0 against shield 255 gives 4
        // + 0 - 7 = -3, raised to 1.
        const int damage =
            std::max(1, rules::kBaseDamage + state.charge / rules::kChargeDamageDivisor -
                            target.shield / rules::kShieldDivisor);
        target.health = SubtractFloored(target.health, damage);
        ++state.hits;
        state.lastTarget = index;
        state.lastDamage = damage;
        if (target.health == 0) {
            target.alive = false;
            // Frees the cell but leaves the coordinates, which the death log reads next. The state
            // stays in its block, so other indices still hold.
            Vacate(target);
            if (deaths_ != nullptr) deaths_->push_back({index, state.index, target.x, target.y});
        }
        return;
    }
}

// The full 8 health is given however little charge is left: a charge of 5 goes to 0.
void World::GatedAction(OrganismState& state) {
    ++state.gated;
    state.health = AddCapped(state.health, rules::kHealPerGated);
    state.charge = SubtractFloored(state.charge, rules::kChargePerGated);
}

}  // namespace torvasin::arena
