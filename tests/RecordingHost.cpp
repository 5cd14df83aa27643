#include "RecordingHost.h"

#include <gtest/gtest.h>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::test {
namespace {

// The object the table's functions receive: the first word points at the
// table, the second at the host.
struct Self {
    const void* table;
    RecordingHost* host;
};

RecordingHost& Host(Self* self) { return *self->host; }

std::int32_t ByteArgument(std::uint32_t word) { return static_cast<std::int32_t>(word & 0xFFu); }

// Each slot with the host's own signature. Results are full words.
std::uint32_t ORG_CALL QueryInterface(Self* self, const void*, void**) {
    Host(self).Unexpected(kSlotQueryInterface);
    return 0x80004002u;  // E_NOINTERFACE
}

std::uint32_t ORG_CALL AddRef(Self* self) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({kSlotAddRef}));
    host.TakeReference();
    return host.addRefAnswer.value_or(static_cast<std::uint32_t>(host.References()));
}

std::uint32_t ORG_CALL Release(Self* self) {
    RecordingHost& host = Host(self);
    const std::size_t index = host.Record({kSlotRelease});
    host.DropReference();
    host.ApplyPendingMoves();
    host.RaiseIfDue(index);
    return host.releaseAnswer.value_or(static_cast<std::uint32_t>(host.References()));
}

template <int Slot, std::uint8_t RecordingHost::*Gauge>
std::uint32_t ORG_CALL GaugeRead(Self* self) {
    RecordingHost& host = Host(self);
    const std::size_t index = host.Record({Slot});
    host.RaiseIfDue(index);
    return host.ByteAnswer(index, host.*Gauge);
}

template <int Slot, std::int32_t RecordingHost::*Coordinate>
std::uint32_t ORG_CALL CoordinateRead(Self* self) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({Slot}));
    return static_cast<std::uint32_t>(host.*Coordinate);
}

const char* ORG_CALL GetName(Self* self) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({kSlotGetName}));
    return host.NameAnswer(host.name);
}

std::uint32_t ORG_CALL GetMark(Self* self) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({kSlotGetMark}));
    return static_cast<std::uint32_t>(host.mark);
}

std::uint32_t ORG_CALL GetMemory(Self* self, std::uint32_t index) {
    RecordingHost& host = Host(self);
    const auto cell = static_cast<std::int32_t>(index);
    host.RaiseIfDue(host.Record({kSlotGetMemory, cell}));
    if (const auto pinned = host.pinnedMemory.find(cell); pinned != host.pinnedMemory.end()) {
        return static_cast<std::uint32_t>(pinned->second);
    }
    const auto found = host.memory.find(cell);
    return static_cast<std::uint32_t>(found == host.memory.end() ? 0 : found->second);
}

template <int Slot>
void ORG_CALL PutByte(Self* self, std::uint32_t value) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({Slot, ByteArgument(value)}));
}

void ORG_CALL PutB(Self* self, std::uint32_t value) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({kSlotPutB, static_cast<std::int32_t>(value)}));
}

void ORG_CALL Move(Self* self, std::uint32_t direction, std::uint32_t steps) {
    RecordingHost& host = Host(self);
    const auto code = static_cast<std::int32_t>(direction);
    host.RaiseIfDue(host.Record({kSlotMove, code, static_cast<std::int32_t>(steps)}));
    host.Step(code);
}

template <int Slot>
void ORG_CALL Action(Self* self) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(host.Record({Slot}));
}

std::uint32_t ORG_CALL GetCellLevel(Self* self, std::uint32_t dx, std::uint32_t dy) {
    RecordingHost& host = Host(self);
    const auto offsetX = static_cast<std::int32_t>(dx);
    const auto offsetY = static_cast<std::int32_t>(dy);
    const std::size_t index = host.Record({kSlotGetCellLevel, offsetX, offsetY});
    host.RaiseIfDue(index);
    const auto found = host.levels.find({Wrapped(host.x, offsetX), Wrapped(host.y, offsetY)});
    return host.ByteAnswer(index, found == host.levels.end() ? host.defaultLevel : found->second);
}

const char* ORG_CALL GetCellOccupant(Self* self, std::uint32_t dx, std::uint32_t dy) {
    RecordingHost& host = Host(self);
    const auto offsetX = static_cast<std::int32_t>(dx);
    const auto offsetY = static_cast<std::int32_t>(dy);
    host.RaiseIfDue(host.Record({kSlotGetCellOccupant, offsetX, offsetY}));
    const Cell cell = host.occupantsByOffset
                          ? Cell{offsetX, offsetY}
                          : Cell{Wrapped(host.x, offsetX), Wrapped(host.y, offsetY)};
    const auto found = host.occupants.find(cell);
    return found == host.occupants.end() ? nullptr : host.NameAnswer(found->second);
}

void ORG_CALL SetMemory(Self* self, std::uint32_t index, std::uint32_t value) {
    RecordingHost& host = Host(self);
    const auto cell = static_cast<std::int32_t>(index);
    const auto stored = static_cast<std::int32_t>(value);
    host.RaiseIfDue(host.Record({kSlotSetMemory, cell, stored}));
    host.memory[cell] = stored;
}

void ORG_CALL PutTriple(Self* self, std::uint32_t gauge, std::uint32_t second,
                        std::uint32_t third) {
    RecordingHost& host = Host(self);
    host.RaiseIfDue(
        host.Record({kSlotPutTriple, ByteArgument(gauge), static_cast<std::int32_t>(second),
                     static_cast<std::int32_t>(third)}));
}

void ORG_CALL PutMark(Self* self, std::uint32_t value) {
    RecordingHost& host = Host(self);
    const auto stored = static_cast<std::int32_t>(value);
    host.RaiseIfDue(host.Record({kSlotPutMark, stored}));
    host.mark = stored;
}

template <int Slot>
void ORG_CALL Placeholder(Self* self) {
    Host(self).Unexpected(Slot);
}

using AnySlot = void (*)();
template <typename Function>
AnySlot Entry(Function function) {
    return reinterpret_cast<AnySlot>(function);
}

const AnySlot kTable[kOrgSlotCount] = {
    Entry(&QueryInterface),
    Entry(&AddRef),
    Entry(&Release),
    Entry(&GaugeRead<kSlotGaugeA, &RecordingHost::gaugeA>),
    Entry(&GaugeRead<kSlotGaugeB, &RecordingHost::gaugeB>),
    Entry(&GaugeRead<kSlotGaugeC, &RecordingHost::gaugeC>),
    Entry(&CoordinateRead<kSlotGetX, &RecordingHost::x>),
    Entry(&CoordinateRead<kSlotGetY, &RecordingHost::y>),
    Entry(&Placeholder<8>),
    Entry(&Placeholder<9>),
    Entry(&Placeholder<10>),
    Entry(&GetName),
    Entry(&GetMark),
    Entry(&Placeholder<13>),
    Entry(&Placeholder<14>),
    Entry(&GetMemory),
    Entry(&Placeholder<16>),
    Entry(&Placeholder<17>),
    Entry(&Placeholder<18>),
    Entry(&Placeholder<19>),
    Entry(&Placeholder<20>),
    Entry(&Placeholder<21>),
    Entry(&Placeholder<22>),
    Entry(&PutByte<kSlotPutA>),
    Entry(&PutB),
    Entry(&PutByte<kSlotPutC>),
    Entry(&Move),
    Entry(&Placeholder<27>),
    Entry(&Placeholder<28>),
    Entry(&Action<kSlotGatedAction>),
    Entry(&Action<kSlotAttack>),
    Entry(&Placeholder<31>),
    Entry(&GetCellLevel),
    Entry(&GetCellOccupant),
    Entry(&SetMemory),
    Entry(&Placeholder<35>),
    Entry(&PutTriple),
    Entry(&Placeholder<37>),
    Entry(&Placeholder<38>),
    Entry(&PutMark),
};

}  // namespace

std::int32_t Wrapped(std::int32_t base, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(delta));
}

RecordingHost::RecordingHost() : object_{kTable, this} {
    static_assert(sizeof(Object) == sizeof(Self));
}

IOrganism* RecordingHost::Organism() { return reinterpret_cast<IOrganism*>(&object_); }

void RecordingHost::SetLevel(std::int32_t dx, std::int32_t dy, std::uint8_t level) {
    levels[{Wrapped(x, dx), Wrapped(y, dy)}] = level;
}

void RecordingHost::SetOccupant(std::int32_t dx, std::int32_t dy,
                                std::optional<std::string> occupant) {
    const Cell cell = occupantsByOffset ? Cell{dx, dy} : Cell{Wrapped(x, dx), Wrapped(y, dy)};
    occupants[cell] = std::move(occupant);
}

std::size_t RecordingHost::Record(const Call& call) {
    PoisonReturnedName();
    calls_.push_back(call);
    const std::size_t index = calls_.size() - 1;
    if (onCall) onCall(*this, call, index);
    return index;
}

void RecordingHost::RaiseIfDue(std::size_t index) {
    if (!failAt || *failAt != index) return;
    raised_ = true;
    raisedCode_ = failureCode;
    raisedParameters_ = {0x5EED0000u + index, static_cast<std::uintptr_t>(calls_[index].slot)};
#if defined(_WIN32)
    const ULONG_PTR parameters[] = {raisedParameters_[0], raisedParameters_[1]};
    RaiseException(failureCode, 0, 2, parameters);
#else
    raisedException_ = std::make_exception_ptr(HostFailure{failureCode, index});
    std::rethrow_exception(raisedException_);
#endif
}

std::uint32_t RecordingHost::ByteAnswer(std::size_t index, std::uint8_t value) const {
    // Nonzero garbage above the byte, different from call to call.
    const auto garbage = static_cast<std::uint32_t>((index * 0x9E3779B1u) | 0x100u) & ~0xFFu;
    return garbage | value;
}

const char* RecordingHost::NameAnswer(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    if (placeName) return placeName(*text);
    returnedName_.assign(text->begin(), text->end());
    returnedName_.push_back('\0');
    returnedNameLive_ = true;
    return returnedName_.data();
}

void RecordingHost::PoisonReturnedName() {
    if (!returnedNameLive_) return;
    std::memset(returnedName_.data(), '#', returnedName_.size() - 1);
    returnedNameLive_ = false;
}

void RecordingHost::Step(std::int32_t direction) {
    if (moves == MoveMode::kIgnore) return;
    if (moves == MoveMode::kLater) {
        pendingMoves_.push_back(direction);
        return;
    }
    switch (direction) {
        case kOrgLowerY:
            y = Wrapped(y, -1);
            break;
        case kOrgLowerX:
            x = Wrapped(x, -1);
            break;
        case kOrgRaiseY:
            y = Wrapped(y, 1);
            break;
        case kOrgRaiseX:
            x = Wrapped(x, 1);
            break;
        default:
            ADD_FAILURE() << "Move with direction " << direction;
            break;
    }
}

void RecordingHost::ApplyPendingMoves() {
    const MoveMode mode = moves;
    moves = MoveMode::kAtOnce;
    for (const std::int32_t direction : pendingMoves_) Step(direction);
    pendingMoves_.clear();
    moves = mode;
}

void RecordingHost::Unexpected(int slot) {
    PoisonReturnedName();
    calls_.push_back({slot});
    unexpected_.push_back(slot);
    ADD_FAILURE() << "unexpected call of slot " << slot;
}

}  // namespace torvasin::test
