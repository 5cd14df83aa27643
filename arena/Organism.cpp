/*
 * Answers the calls a plug-in makes on its organism. Each method written out here announces its
 * slot and arguments with Enter, does its work, and finishes with Leave, or with LeaveWith when
 * there is an answer to return. Plain values are read from or written to state, while movement,
 * actions and looks at cells go to world_, which knows the grid. A new method must keep the Enter
 * and Leave pair and use the same slot in both.
 */
#include "Organism.h"

#include <algorithm>

#include "World.h"

namespace torvasin::arena {
namespace {

// Written unsigned because the value exceeds the signed range; as a 32-bit signed result it is
// -2147467262, and negative means failure.
constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);  // E_NOINTERFACE

bool IsMemoryCell(std::int32_t index) { return index >= 0 && index < kMemoryCells; }

// Values outside a byte stick to the nearer end instead of wrapping: -5 gives 0 and 300 gives 255,
// where a bare cast would give 251 and 44.
std::uint8_t ClampedByte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

// Depends on the kind alone, so organisms of one kind share a name.
const char* Organism::Name() const { return KindName(state.kind); }

// Refuses every request without looking at the identifier, and nulls the caller's pointer, if
// there is one, so that no stale value is used.
std::int32_t Organism::QueryInterface(const void*, void** object) {
    Enter(kSlotQueryInterface);
    if (object != nullptr) *object = nullptr;
    return LeaveWith(kSlotQueryInterface, kNoInterface);
}

std::uint32_t Organism::AddRef() {
    Enter(kSlotAddRef);
    return LeaveWith(kSlotAddRef, ++state.references);
}

// Only counts down and returns the new count; reaching zero destroys nothing here.
std::uint32_t Organism::Release() {
    Enter(kSlotRelease);
    return LeaveWith(kSlotRelease, --state.references);
}

// The three gauges read health, energy and charge in that order. PutA, PutB and PutC do not write
// these but glow, size and shield, so a put never shows up in a gauge.
std::uint8_t Organism::GaugeA() {
    Enter(kSlotGaugeA);
    return LeaveWith(kSlotGaugeA, state.health);
}

std::uint8_t Organism::GaugeB() {
    Enter(kSlotGaugeB);
    return LeaveWith(kSlotGaugeB, state.energy);
}

std::uint8_t Organism::GaugeC() {
    Enter(kSlotGaugeC);
    return LeaveWith(kSlotGaugeC, state.charge);
}

std::int32_t Organism::GetX() {
    Enter(kSlotGetX);
    return LeaveWith(kSlotGetX, state.x);
}

std::int32_t Organism::GetY() {
    Enter(kSlotGetY);
    return LeaveWith(kSlotGetY, state.y);
}

const char* Organism::GetName() {
    Enter(kSlotGetName);
    return LeaveWith(kSlotGetName, Name());
}

std::int32_t Organism::GetMark() {
    Enter(kSlotGetMark);
    return LeaveWith(kSlotGetMark, state.mark);
}

std::int32_t Organism::GetMemory(std::int32_t index) {
    Enter(kSlotGetMemory, index);
    // An index outside the cells reads as 0, which the plug-in cannot tell from a stored 0.
    const std::int32_t value =
        IsMemoryCell(index) ? state.memory[static_cast<std::size_t>(index)] : 0;
    return LeaveWith(kSlotGetMemory, value);
}

void Organism::SetMemory(std::int32_t index, std::int32_t value) {
    Enter(kSlotSetMemory, index, value);
    // A write outside the cells is dropped, yet Enter has already been given the index and value
    // as passed.
    if (IsMemoryCell(index)) state.memory[static_cast<std::size_t>(index)] = value;
    Leave(kSlotSetMemory);
}

void Organism::PutA(std::uint8_t level) {
    Enter(kSlotPutA, level);
    state.glow = level;
    Leave(kSlotPutA);
}

void Organism::PutB(std::int32_t value) {
    Enter(kSlotPutB, value);
    state.size = value;
    Leave(kSlotPutB);
}

void Organism::PutC(std::uint8_t gauge) {
    Enter(kSlotPutC, gauge);
    state.shield = gauge;
    Leave(kSlotPutC);
}

// The first part is already a byte; the other two arrive as 32-bit numbers and are clamped, so
// (10, -5, 300) stores 10, 0, 255.
void Organism::PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) {
    Enter(kSlotPutTriple, gauge, second, third);
    state.colour = {gauge, ClampedByte(second), ClampedByte(third)};
    Leave(kSlotPutTriple);
}

void Organism::PutMark(std::int32_t mark) {
    Enter(kSlotPutMark, mark);
    state.mark = mark;
    Leave(kSlotPutMark);
}

// Direction and steps go on unchecked; World::Move has the organism itself to work on.
void Organism::Move(std::int32_t direction, std::int32_t steps) {
    Enter(kSlotMove, direction, steps);
    world_.Move(*this, direction, steps);
    Leave(kSlotMove);
}

void Organism::GatedAction() {
    Enter(kSlotGatedAction);
    world_.GatedAction(*this);
    Leave(kSlotGatedAction);
}

void Organism::Attack() {
    Enter(kSlotAttack);
    world_.Attack(*this);
    Leave(kSlotAttack);
}

std::uint8_t Organism::GetCellLevel(std::int32_t dx, std::int32_t dy) {
    Enter(kSlotGetCellLevel, dx, dy);
    // The offset is relative to the organism. Widening before adding keeps a huge offset from
    // overflowing: 200 plus 2147483647 gives 2147483847, which 32 signed bits cannot hold.
    return LeaveWith(kSlotGetCellLevel,
                     world_.Level(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy));
}

const char* Organism::GetCellOccupant(std::int32_t dx, std::int32_t dy) {
    Enter(kSlotGetCellOccupant, dx, dy);
    return LeaveWith(kSlotGetCellOccupant,
                     world_.OccupantName(std::int64_t{state.x} + dx, std::int64_t{state.y} + dy));
}

// Each of these passes the number in its own name as a template argument, so name and number must
// be changed together.
void Organism::Reserved8() { Placeholder<8>(); }
void Organism::Reserved9() { Placeholder<9>(); }
void Organism::Reserved10() { Placeholder<10>(); }
void Organism::Reserved13() { Placeholder<13>(); }
void Organism::Reserved14() { Placeholder<14>(); }
void Organism::Reserved16() { Placeholder<16>(); }
void Organism::Reserved17() { Placeholder<17>(); }
void Organism::Reserved18() { Placeholder<18>(); }
void Organism::Reserved19() { Placeholder<19>(); }
void Organism::Reserved20() { Placeholder<20>(); }
void Organism::Reserved21() { Placeholder<21>(); }
void Organism::Reserved22() { Placeholder<22>(); }
void Organism::Reserved27() { Placeholder<27>(); }
void Organism::Reserved28() { Placeholder<28>(); }
void Organism::Reserved31() { Placeholder<31>(); }
void Organism::Reserved35() { Placeholder<35>(); }
void Organism::Reserved37() { Placeholder<37>(); }
void Organism::Reserved38() { Placeholder<38>(); }

}  // namespace torvasin::arena
