// The host's organism interface, as a plug-in sees it.
//
// IOrganism is a COM-style interface: the object's first word points at a
// table of method pointers, and slot n of the table is the n-th method below.
// On 32-bit Windows every method is stdcall (arguments pushed right to left,
// one 4-byte word each, then the object pointer; the callee pops them).
// Elsewhere the platform's default convention applies, with the object
// pointer as the first argument.
//
// No result is an error code. A byte result is the low 8 bits of the
// returned word; a text is a zero-terminated 8-bit string owned by the host,
// valid only until the next call on the interface; null means empty.
#ifndef TORVASIN_ORG_INTERFACE_H
#define TORVASIN_ORG_INTERFACE_H

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define ORG_CALL __stdcall
#else
#define ORG_CALL
#endif

// The interface version this plug-in is built against, returned by
// OrgRequiredVersion.
inline constexpr std::uint32_t kOrgInterfaceVersion = 0x00040000;

// Direction codes of IOrganism::Move.
enum OrgDirection : std::int32_t {
    kOrgLowerY = 0,
    kOrgLowerX = 1,
    kOrgRaiseY = 2,
    kOrgRaiseX = 3,
};

struct IOrganism {
    // 0: never called by the plug-in; present for the COM layout.
    virtual std::int32_t ORG_CALL QueryInterface(const void* iid, void** object) = 0;
    // 1: takes a counted reference; the result is ignored.
    virtual std::uint32_t ORG_CALL AddRef() = 0;
    // 2: gives a counted reference back; the result is ignored.
    virtual std::uint32_t ORG_CALL Release() = 0;
    // 3-5: the organism's three gauges, 0..255.
    virtual std::uint8_t ORG_CALL GaugeA() = 0;
    virtual std::uint8_t ORG_CALL GaugeB() = 0;
    virtual std::uint8_t ORG_CALL GaugeC() = 0;
    // 6-7: the organism's current position.
    virtual std::int32_t ORG_CALL GetX() = 0;
    virtual std::int32_t ORG_CALL GetY() = 0;
    // 8-10: placeholders, never called.
    virtual void ORG_CALL Reserved8() = 0;
    virtual void ORG_CALL Reserved9() = 0;
    virtual void ORG_CALL Reserved10() = 0;
    // 11: the organism's own name; host-owned, valid until the next call.
    virtual const char* ORG_CALL GetName() = 0;
    // 12: the organism's mark; only tested for zero.
    virtual std::int32_t ORG_CALL GetMark() = 0;
    // 13-14: placeholders, never called.
    virtual void ORG_CALL Reserved13() = 0;
    virtual void ORG_CALL Reserved14() = 0;
    // 15: the memory cell at index, as last stored by SetMemory.
    virtual std::int32_t ORG_CALL GetMemory(std::int32_t index) = 0;
    // 16-22: placeholders, never called.
    virtual void ORG_CALL Reserved16() = 0;
    virtual void ORG_CALL Reserved17() = 0;
    virtual void ORG_CALL Reserved18() = 0;
    virtual void ORG_CALL Reserved19() = 0;
    virtual void ORG_CALL Reserved20() = 0;
    virtual void ORG_CALL Reserved21() = 0;
    virtual void ORG_CALL Reserved22() = 0;
    // 23: hands over the level of the organism's own cell.
    virtual void ORG_CALL PutA(std::uint8_t level) = 0;
    // 24: hands over GaugeB / 3 (0..85), a full word.
    virtual void ORG_CALL PutB(std::int32_t value) = 0;
    // 25: hands over a GaugeB reading.
    virtual void ORG_CALL PutC(std::uint8_t gauge) = 0;
    // 26: steps the organism; direction is an OrgDirection, steps is 1.
    virtual void ORG_CALL Move(std::int32_t direction, std::int32_t steps) = 0;
    // 27-28: placeholders, never called.
    virtual void ORG_CALL Reserved27() = 0;
    virtual void ORG_CALL Reserved28() = 0;
    // 29: the gated action.
    virtual void ORG_CALL GatedAction() = 0;
    // 30: attacks.
    virtual void ORG_CALL Attack() = 0;
    // 31: placeholder, never called.
    virtual void ORG_CALL Reserved31() = 0;
    // 32: level of the cell at (X + dx, Y + dy), 0..255; dx, dy in -1..1.
    virtual std::uint8_t ORG_CALL GetCellLevel(std::int32_t dx, std::int32_t dy) = 0;
    // 33: name of the occupant of (X + dx, Y + dy); null or "" when free.
    // Host-owned, valid until the next call.
    virtual const char* ORG_CALL GetCellOccupant(std::int32_t dx, std::int32_t dy) = 0;
    // 34: stores value in the memory cell at index.
    virtual void ORG_CALL SetMemory(std::int32_t index, std::int32_t value) = 0;
    // 35: placeholder, never called.
    virtual void ORG_CALL Reserved35() = 0;
    // 36: hands over a GaugeC reading with two constants.
    virtual void ORG_CALL PutTriple(std::uint8_t gauge, std::int32_t second,
                                    std::int32_t third) = 0;
    // 37-38: placeholders, never called.
    virtual void ORG_CALL Reserved37() = 0;
    virtual void ORG_CALL Reserved38() = 0;
    // 39: sets the organism's mark.
    virtual void ORG_CALL PutMark(std::int32_t mark) = 0;
};

// The slot numbers, for hosts and tests that build the table by hand.
enum OrgSlot : int {
    kSlotQueryInterface = 0,
    kSlotAddRef = 1,
    kSlotRelease = 2,
    kSlotGaugeA = 3,
    kSlotGaugeB = 4,
    kSlotGaugeC = 5,
    kSlotGetX = 6,
    kSlotGetY = 7,
    kSlotGetName = 11,
    kSlotGetMark = 12,
    kSlotGetMemory = 15,
    kSlotPutA = 23,
    kSlotPutB = 24,
    kSlotPutC = 25,
    kSlotMove = 26,
    kSlotGatedAction = 29,
    kSlotAttack = 30,
    kSlotGetCellLevel = 32,
    kSlotGetCellOccupant = 33,
    kSlotSetMemory = 34,
    kSlotPutTriple = 36,
    kSlotPutMark = 39,
    kOrgSlotCount = 40,
};

// The object is one table pointer and nothing else.
static_assert(sizeof(IOrganism) == sizeof(void*));
#if defined(_WIN32) && defined(__i386__)
static_assert(sizeof(void*) == 4, "the Windows build is for i386");
#endif

extern "C" {
// Runs one turn of the organism behind the pointer.
typedef void(ORG_CALL* OrgRunFn)(IOrganism* organism);
// Returns kOrgInterfaceVersion.
typedef std::uint32_t(ORG_CALL* OrgRequiredVersionFn)();
}

#endif  // TORVASIN_ORG_INTERFACE_H
