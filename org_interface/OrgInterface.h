/* The host's organism interface, as a plug-in meets it, for hosts and
 * plug-ins written in C (C99 or later) or C++.
 *
 * IOrganism is a COM-style interface: the object's first word points at a
 * table of method pointers, and slot n of the table is the n-th method
 * below. C++ sees a class of pure virtual methods; C sees the same object as
 * a struct whose first member, lpVtbl, points at an IOrganismVtbl of
 * function pointers in slot order, each taking the object first. On 32-bit
 * Windows every method is stdcall (arguments pushed right to left, one
 * 4-byte word each, then the object pointer; the callee pops them).
 * Elsewhere the platform's default convention applies, with the object
 * pointer as the first argument.
 *
 * What the host provides, for every slot:
 * - The plug-in calls the interface only during OrgRun, on the thread that
 *   called OrgRun. The object must stay valid until the turn's Release.
 * - No result is an error code, and none reports anything: a method that
 *   cannot go on raises a failure instead (a structured exception on 32-bit
 *   Windows, a C++ exception elsewhere), which ends the turn and reaches the
 *   caller of OrgRun.
 * - A byte result is the low 8 bits of the returned word; the bits above are
 *   never read. A byte argument has only its low 8 bits defined; every other
 *   argument is a full signed 32-bit word.
 * - A text result is a zero-terminated 8-bit string owned by the host, which
 *   must stay valid until the plug-in's next call on the interface (the
 *   plug-in copies it before that call and never frees it); null means the
 *   empty name.
 * - The slots marked "never called" still need an entry in the table; any
 *   function does, as nothing calls it. */
#ifndef TORVASIN_ORG_INTERFACE_H
#define TORVASIN_ORG_INTERFACE_H

#if defined(__cplusplus)
#include <cstdint>
#else
#include <stdint.h>
#endif

/* The calling convention of every method, function-pointer type and
 * export. */
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define ORG_CALL __stdcall
#else
#define ORG_CALL
#endif

/* Marks a plug-in's exports. On Windows a .def file names them (undecorated,
 * at fixed ordinals); elsewhere they are the library's visible symbols. */
#if defined(_WIN32)
#define ORG_EXPORT
#else
#define ORG_EXPORT __attribute__((visibility("default")))
#endif

/* The interface version, returned by a plug-in's OrgRequiredVersion. */
#if defined(__cplusplus)
inline constexpr uint32_t kOrgInterfaceVersion = 0x00040000;
#else
enum { kOrgInterfaceVersion = 0x00040000 };
#endif

/* Direction codes of IOrganism::Move. */
enum OrgDirection { kOrgLowerY = 0, kOrgLowerX = 1, kOrgRaiseY = 2, kOrgRaiseX = 3 };

/* The slot numbers, for hosts that build the table by hand. */
enum OrgSlot {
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
    kOrgSlotCount = 40
};

#if defined(__cplusplus)

struct IOrganism {
    // 0: never called.
    virtual int32_t ORG_CALL QueryInterface(const void* iid, void** object) = 0;
    // 1: takes a counted reference; any result.
    virtual uint32_t ORG_CALL AddRef() = 0;
    // 2: gives a counted reference back; any result.
    virtual uint32_t ORG_CALL Release() = 0;
    // 3-5: the organism's three gauges, 0..255.
    virtual uint8_t ORG_CALL GaugeA() = 0;
    virtual uint8_t ORG_CALL GaugeB() = 0;
    virtual uint8_t ORG_CALL GaugeC() = 0;
    // 6-7: the organism's current position.
    virtual int32_t ORG_CALL GetX() = 0;
    virtual int32_t ORG_CALL GetY() = 0;
    // 8-10: never called.
    virtual void ORG_CALL Reserved8() = 0;
    virtual void ORG_CALL Reserved9() = 0;
    virtual void ORG_CALL Reserved10() = 0;
    // 11: the organism's name: a host-owned text, valid until the next call.
    virtual const char* ORG_CALL GetName() = 0;
    // 12: the organism's mark; only zero and nonzero are told apart.
    virtual int32_t ORG_CALL GetMark() = 0;
    // 13-14: never called.
    virtual void ORG_CALL Reserved13() = 0;
    virtual void ORG_CALL Reserved14() = 0;
    // 15: the memory cell at index: the value SetMemory last stored there.
    virtual int32_t ORG_CALL GetMemory(int32_t index) = 0;
    // 16-22: never called.
    virtual void ORG_CALL Reserved16() = 0;
    virtual void ORG_CALL Reserved17() = 0;
    virtual void ORG_CALL Reserved18() = 0;
    virtual void ORG_CALL Reserved19() = 0;
    virtual void ORG_CALL Reserved20() = 0;
    virtual void ORG_CALL Reserved21() = 0;
    virtual void ORG_CALL Reserved22() = 0;
    // 23: takes a level (a byte argument); no result.
    virtual void ORG_CALL PutA(uint8_t level) = 0;
    // 24: takes a full word; no result.
    virtual void ORG_CALL PutB(int32_t value) = 0;
    // 25: takes a gauge reading (a byte argument); no result.
    virtual void ORG_CALL PutC(uint8_t gauge) = 0;
    // 26: steps the organism: direction is an OrgDirection; no result.
    virtual void ORG_CALL Move(int32_t direction, int32_t steps) = 0;
    // 27-28: never called.
    virtual void ORG_CALL Reserved27() = 0;
    virtual void ORG_CALL Reserved28() = 0;
    // 29: the gated action; no result.
    virtual void ORG_CALL GatedAction() = 0;
    // 30: attacks; no result.
    virtual void ORG_CALL Attack() = 0;
    // 31: never called.
    virtual void ORG_CALL Reserved31() = 0;
    // 32: level of the cell at (X + dx, Y + dy), 0..255; dx, dy in -1..1.
    virtual uint8_t ORG_CALL GetCellLevel(int32_t dx, int32_t dy) = 0;
    // 33: name of the occupant of (X + dx, Y + dy): a host-owned text, valid
    // until the next call; null or "" when the cell is free.
    virtual const char* ORG_CALL GetCellOccupant(int32_t dx, int32_t dy) = 0;
    // 34: stores value in the memory cell at index, for GetMemory to return
    // for the rest of the turn; no result.
    virtual void ORG_CALL SetMemory(int32_t index, int32_t value) = 0;
    // 35: never called.
    virtual void ORG_CALL Reserved35() = 0;
    // 36: takes a gauge reading (a byte argument) and two full words; no result.
    virtual void ORG_CALL PutTriple(uint8_t gauge, int32_t second, int32_t third) = 0;
    // 37-38: never called.
    virtual void ORG_CALL Reserved37() = 0;
    virtual void ORG_CALL Reserved38() = 0;
    // 39: sets the organism's mark; no result.
    virtual void ORG_CALL PutMark(int32_t mark) = 0;
};

// The object is one table pointer and nothing else.
static_assert(sizeof(IOrganism) == sizeof(void*));

#else /* C */

typedef struct IOrganism IOrganism;

/* The table, slot by slot; the contracts stand beside the C++ methods above. */
typedef struct IOrganismVtbl {
    int32_t(ORG_CALL* QueryInterface)(IOrganism* self, const void* iid, void** object); /* 0 */
    uint32_t(ORG_CALL* AddRef)(IOrganism* self);                                        /* 1 */
    uint32_t(ORG_CALL* Release)(IOrganism* self);                                       /* 2 */
    uint8_t(ORG_CALL* GaugeA)(IOrganism* self);                                         /* 3 */
    uint8_t(ORG_CALL* GaugeB)(IOrganism* self);                                         /* 4 */
    uint8_t(ORG_CALL* GaugeC)(IOrganism* self);                                         /* 5 */
    int32_t(ORG_CALL* GetX)(IOrganism* self);                                           /* 6 */
    int32_t(ORG_CALL* GetY)(IOrganism* self);                                           /* 7 */
    void(ORG_CALL* Reserved8)(IOrganism* self);                                         /* 8 */
    void(ORG_CALL* Reserved9)(IOrganism* self);                                         /* 9 */
    void(ORG_CALL* Reserved10)(IOrganism* self);                                        /* 10 */
    const char*(ORG_CALL* GetName)(IOrganism* self);                                    /* 11 */
    int32_t(ORG_CALL* GetMark)(IOrganism* self);                                        /* 12 */
    void(ORG_CALL* Reserved13)(IOrganism* self);                                        /* 13 */
    void(ORG_CALL* Reserved14)(IOrganism* self);                                        /* 14 */
    int32_t(ORG_CALL* GetMemory)(IOrganism* self, int32_t index);                       /* 15 */
    void(ORG_CALL* Reserved16)(IOrganism* self);                                        /* 16 */
    void(ORG_CALL* Reserved17)(IOrganism* self);                                        /* 17 */
    void(ORG_CALL* Reserved18)(IOrganism* self);                                        /* 18 */
    void(ORG_CALL* Reserved19)(IOrganism* self);                                        /* 19 */
    void(ORG_CALL* Reserved20)(IOrganism* self);                                        /* 20 */
    void(ORG_CALL* Reserved21)(IOrganism* self);                                        /* 21 */
    void(ORG_CALL* Reserved22)(IOrganism* self);                                        /* 22 */
    void(ORG_CALL* PutA)(IOrganism* self, uint8_t level);                               /* 23 */
    void(ORG_CALL* PutB)(IOrganism* self, int32_t value);                               /* 24 */
    void(ORG_CALL* PutC)(IOrganism* self, uint8_t gauge);                               /* 25 */
    void(ORG_CALL* Move)(IOrganism* self, int32_t direction, int32_t steps);            /* 26 */
    void(ORG_CALL* Reserved27)(IOrganism* self);                                        /* 27 */
    void(ORG_CALL* Reserved28)(IOrganism* self);                                        /* 28 */
    void(ORG_CALL* GatedAction)(IOrganism* self);                                       /* 29 */
    void(ORG_CALL* Attack)(IOrganism* self);                                            /* 30 */
    void(ORG_CALL* Reserved31)(IOrganism* self);                                        /* 31 */
    uint8_t(ORG_CALL* GetCellLevel)(IOrganism* self, int32_t dx, int32_t dy);           /* 32 */
    const char*(ORG_CALL* GetCellOccupant)(IOrganism* self, int32_t dx, int32_t dy);    /* 33 */
    void(ORG_CALL* SetMemory)(IOrganism* self, int32_t index, int32_t value);           /* 34 */
    void(ORG_CALL* Reserved35)(IOrganism* self);                                        /* 35 */
    void(ORG_CALL* PutTriple)(IOrganism* self, uint8_t gauge, int32_t second,
                              int32_t third);               /* 36 */
    void(ORG_CALL* Reserved37)(IOrganism* self);            /* 37 */
    void(ORG_CALL* Reserved38)(IOrganism* self);            /* 38 */
    void(ORG_CALL* PutMark)(IOrganism* self, int32_t mark); /* 39 */
} IOrganismVtbl;

struct IOrganism {
    const IOrganismVtbl* lpVtbl;
};

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(IOrganismVtbl) == kOrgSlotCount * sizeof(void (*)(void)),
               "one pointer per slot");
_Static_assert(sizeof(IOrganism) == sizeof(void*), "the object is one table pointer");
#endif

#endif /* C */

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#if defined(__cplusplus)
static_assert(sizeof(void*) == 4, "the Windows build is for i386");
#endif
#endif

#if defined(__cplusplus)
extern "C" {
#endif
/* A plug-in's two exports, as a host finds them by name. */
/* Runs one turn of the organism behind the pointer. */
typedef void(ORG_CALL* OrgRunFn)(IOrganism* organism);
/* Returns kOrgInterfaceVersion. */
typedef uint32_t(ORG_CALL* OrgRequiredVersionFn)(void);
#if defined(__cplusplus)
}
#endif

#endif /* TORVASIN_ORG_INTERFACE_H */
