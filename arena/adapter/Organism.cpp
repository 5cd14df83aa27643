/*
 * Answers the calls of one organism. Memory and colour are kept in its own state, while moves,
 * attacks and looks at nearby cells are passed to the world, which receives the organism or
 * absolute coordinates.
 */
#include "Organism.h"

#include <algorithm>

#include "World.h"

namespace torvasin::arena {
namespace {

bool IsMemoryCell(std::int32_t index) { return index >= 0 && index < kMemoryCells; }

std::uint8_t ClampedByte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

const char* Organism::Name() const { return KindName(state.kind); }

// With 16 cells the valid indices are 0 to 15; any other reads as 0, and SetMemory ignores a write
// to it.
std::int32_t Organism::GetMemory(std::int32_t index) {
    return IsMemoryCell(index) ? state.memory[static_cast<std::size_t>(index)] : 0;
}

void Organism::SetMemory(std::int32_t index, std::int32_t value) {
    if (IsMemoryCell(index)) state.memory[static_cast<std::size_t>(index)] = value;
}

void Organism::PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) {
    // The first value is already a byte; the others are clamped, so 300 becomes 255 and -5 becomes
    // 0.
    state.colour = {gauge, ClampedByte(second), ClampedByte(third)};
}

void Organism::Move(std::int32_t direction, std::int32_t steps) {
    world_.Move(*this, direction, steps);
}

void Organism::GatedAction() { world_.GatedAction(*this); }

void Organism::Attack() { world_.Attack(*this); }

std::uint8_t Organism::GetCellLevel(std::int32_t dx, std::int32_t dy) {
    // Widened to 64 bits before adding, so that x = 5 with dx = 2147483647 gives 2147483652
    // instead of overflowing.
    return world_.Level(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy);
}

const char* Organism::GetCellOccupant(std::int32_t dx, std::int32_t dy) {
    return world_.OccupantName(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy);
}

}  // namespace torvasin::arena
