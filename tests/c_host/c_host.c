/* A host written in C: it loads the plug-in named on its command line, builds
 * an IOrganism through the C view of the interface header, runs one whole
 * turn and compares every call with the sequence a host must see.
 * Exit 0 when all agrees, 1 with the differences on standard error. */
#include <stdio.h>
#include <string.h>

#include "OrgInterface.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Arguments that a slot does not have are recorded as 0, so two calls can be compared field by
   field whatever the slot. PutTriple is the one that fills all three. */
typedef struct Call {
    int slot;
    int32_t a, b, c;
} Call;

/* Room to spare over the 96 calls of the expected turn, so that a turn that runs on can still be
   printed. */
enum { kMaxCalls = 256 };

/* The host's organism: the interface pointer is the address of `object`. */
typedef struct Host {
    IOrganism object; /* first: the plug-in holds its address */
    int32_t references;
    int32_t x, y;
    int32_t mark;
    /* The expected turn reads B and C but not A, so a call of GaugeA shows up as a difference. */
    uint8_t gaugeA, gaugeB, gaugeC;
    int32_t memory[16];
    char text[16]; /* the last text handed out; overwritten at the next call */
    Call calls[kMaxCalls];
    /* Goes on counting past kMaxCalls, so it can be larger than the number of calls stored. Code
       that indexes calls must check both limits. */
    int callCount;
    int unexpected;
} Host;

/* Valid because C guarantees that a pointer to a struct's first member, suitably converted, points
   to the struct itself. */
static Host* Self(IOrganism* self) { return (Host*)self; }

/* Records a call; a text handed out before is no longer valid. */
static void Record(IOrganism* self, int slot, int32_t a, int32_t b, int32_t c) {
    Host* host = Self(self);
    /* Fills 15 of the 16 bytes and leaves the last one zero. A plug-in that kept the pointer to an
       earlier name instead of copying it would now read a string of # characters and take a
       different path through the turn. */
    memset(host->text, '#', sizeof host->text - 1);
    if (host->callCount < kMaxCalls) {
        Call* call = &host->calls[host->callCount];
        call->slot = slot;
        call->a = a;
        call->b = b;
        call->c = c;
    }
    /* Outside the check on purpose: a turn that is too long must still fail the comparison of
       lengths. */
    ++host->callCount;
}

static const char* Text(IOrganism* self, const char* text) {
    Host* host = Self(self);
    /* NULL means nobody is there, which is a different answer from an empty name, so it must pass
       through unchanged. */
    if (text == NULL) return NULL;
    /* strncpy fills the rest of its range with zeros but adds no terminator when the text has 15
       characters or more, hence the line after it. */
    strncpy(host->text, text, sizeof host->text - 1);
    host->text[sizeof host->text - 1] = '\0';
    return host->text;
}

static int32_t ORG_CALL QueryInterface(IOrganism* self, const void* iid, void** object) {
    (void)iid;
    (void)object;
    Record(self, kSlotQueryInterface, 0, 0, 0);
    ++Self(self)->unexpected;
    /* The COM code E_NOINTERFACE. The plug-in is not expected to ask, so the call is also counted
       as unexpected. */
    return (int32_t)0x80004002u;
}
static uint32_t ORG_CALL AddRef(IOrganism* self) {
    Record(self, kSlotAddRef, 0, 0, 0);
    /* The answer is the new count, as COM does it: from the initial 1, AddRef answers 2 and
       Release then answers 1. */
    return (uint32_t)++Self(self)->references;
}
static uint32_t ORG_CALL Release(IOrganism* self) {
    Record(self, kSlotRelease, 0, 0, 0);
    return (uint32_t)--Self(self)->references;
}
static uint8_t ORG_CALL GaugeA(IOrganism* self) {
    Record(self, kSlotGaugeA, 0, 0, 0);
    return Self(self)->gaugeA;
}
static uint8_t ORG_CALL GaugeB(IOrganism* self) {
    Record(self, kSlotGaugeB, 0, 0, 0);
    return Self(self)->gaugeB;
}
static uint8_t ORG_CALL GaugeC(IOrganism* self) {
    Record(self, kSlotGaugeC, 0, 0, 0);
    return Self(self)->gaugeC;
}
static int32_t ORG_CALL GetX(IOrganism* self) {
    Record(self, kSlotGetX, 0, 0, 0);
    return Self(self)->x;
}
static int32_t ORG_CALL GetY(IOrganism* self) {
    Record(self, kSlotGetY, 0, 0, 0);
    return Self(self)->y;
}
static const char* ORG_CALL GetName(IOrganism* self) {
    /* Record has to come before Text in the functions that hand out a name, because it overwrites
       the buffer that Text fills. */
    Record(self, kSlotGetName, 0, 0, 0);
    /* As long as the occupant's "Dee" and different only in the first letter, so comparing lengths
       alone would not show that the occupant is foreign. */
    return Text(self, "Cee");
}
static int32_t ORG_CALL GetMark(IOrganism* self) {
    Record(self, kSlotGetMark, 0, 0, 0);
    return Self(self)->mark;
}
static int32_t ORG_CALL GetMemory(IOrganism* self, int32_t index) {
    Record(self, kSlotGetMemory, index, 0, 0);
    /* An index outside 0 to 15 is recorded like any other but answers 0 instead of reading past
       the array. */
    return index >= 0 && index < 16 ? Self(self)->memory[index] : 0;
}
/* The unsigned byte widens to int32_t without a sign, so a level of 200 is recorded as 200. */
static void ORG_CALL PutA(IOrganism* self, uint8_t level) { Record(self, kSlotPutA, level, 0, 0); }
static void ORG_CALL PutB(IOrganism* self, int32_t value) { Record(self, kSlotPutB, value, 0, 0); }
static void ORG_CALL PutC(IOrganism* self, uint8_t gauge) { Record(self, kSlotPutC, gauge, 0, 0); }
/* Steps take effect at once, so the next GetY already sees them. In the expected turn Y goes from
   0 to 1 between the two Y tests. */
static void ORG_CALL Move(IOrganism* self, int32_t direction, int32_t steps) {
    Host* host = Self(self);
    Record(self, kSlotMove, direction, steps, 0);
    if (direction == kOrgRaiseY) host->y += steps;
    if (direction == kOrgLowerY) host->y -= steps;
    if (direction == kOrgRaiseX) host->x += steps;
    if (direction == kOrgLowerX) host->x -= steps;
}
static void ORG_CALL GatedAction(IOrganism* self) { Record(self, kSlotGatedAction, 0, 0, 0); }
static void ORG_CALL Attack(IOrganism* self) { Record(self, kSlotAttack, 0, 0, 0); }
/* Every level is 0. */
static uint8_t ORG_CALL GetCellLevel(IOrganism* self, int32_t dx, int32_t dy) {
    Record(self, kSlotGetCellLevel, dx, dy, 0);
    return 0;
}
/* "Dee" on cell (0, 0), an empty name on (1, 1), nobody elsewhere. */
static const char* ORG_CALL GetCellOccupant(IOrganism* self, int32_t dx, int32_t dy) {
    /* The offsets are relative to the organism, so its position is added to get the cell. After
       the step to (0, 1), "Dee" would be found at offset (0, -1). */
    const int32_t x = Self(self)->x + dx;
    const int32_t y = Self(self)->y + dy;
    Record(self, kSlotGetCellOccupant, dx, dy, 0);
    if (x == 0 && y == 0) return Text(self, "Dee");
    /* The empty name must count as nobody: in the expected turn no GetName and no attack follow
       the look at (1, 1). */
    return x == 1 && y == 1 ? Text(self, "") : NULL;
}
static void ORG_CALL SetMemory(IOrganism* self, int32_t index, int32_t value) {
    Record(self, kSlotSetMemory, index, value, 0);
    /* The values must really be stored, since the steering tests read back the target that the
       turn wrote to cells 7 and 8. */
    if (index >= 0 && index < 16) Self(self)->memory[index] = value;
}
static void ORG_CALL PutTriple(IOrganism* self, uint8_t gauge, int32_t second, int32_t third) {
    Record(self, kSlotPutTriple, gauge, second, third);
}
static void ORG_CALL PutMark(IOrganism* self, int32_t mark) {
    Record(self, kSlotPutMark, mark, 0, 0);
    Self(self)->mark = mark;
}
static void ORG_CALL NeverCalled(IOrganism* self) {
    /* Slot -1 equals no expected entry, so such a call fails the comparison as well as raising the
       counter. */
    Record(self, -1, 0, 0, 0);
    ++Self(self)->unexpected;
}

/* Filled by position, so the order must be that of the slots in the interface header. An entry in
   the wrong place makes the plug-in call a different function. The slot numbers in the trace come
   from the constants passed to Record, not from this order. */
static const IOrganismVtbl kTable = {
    QueryInterface, AddRef,      Release,      GaugeA,          GaugeB,      GaugeC,
    GetX,           GetY,        NeverCalled,  NeverCalled,     NeverCalled, GetName,
    GetMark,        NeverCalled, NeverCalled,  GetMemory,       NeverCalled, NeverCalled,
    NeverCalled,    NeverCalled, NeverCalled,  NeverCalled,     NeverCalled, PutA,
    PutB,           PutC,        Move,         NeverCalled,     NeverCalled, GatedAction,
    Attack,         NeverCalled, GetCellLevel, GetCellOccupant, SetMemory,   NeverCalled,
    PutTriple,      NeverCalled, NeverCalled,  PutMark,
};

/* The status report with GaugeB 200 and every level 0. */
#define REFRESH                                                                   \
    {kSlotGaugeB, 0, 0, 0}, {kSlotPutC, 200, 0, 0}, {kSlotGetCellLevel, 0, 0, 0}, \
        {kSlotPutA, 0, 0, 0}, {kSlotGaugeB, 0, 0, 0}, {kSlotPutB, 66, 0, 0},      \
        {kSlotGaugeB, 0, 0, 0}, {kSlotPutC, 200, 0, 0}, {                         \
        kSlotSetMemory, 10, 0, 0                                                  \
    }
#define OCCUPANT(dx, dy) \
    { kSlotGetCellOccupant, dx, dy, 0 }
/* Cell 10 holds the best level so far, which the status report set to 0. A level of 0 does not
   beat it, so no write to cell 10 comes between the pairs, and the scan ends without a find. */
#define LEVEL_AGAINST_BEST(dx, dy) \
    {kSlotGetCellLevel, dx, dy, 0}, { kSlotGetMemory, 10, 0, 0 }
/* Reads one target coordinate and then the position, and appears twice per axis, once for each
   direction. For target (0, 8) from (0, 0), both X tests compare 0 with 0 and move nothing. The
   first Y test finds 0 below 8 and raises Y, and the second compares 8 with 1 and moves nothing. */
#define STEER_TEST(cell, coordinate) \
    {kSlotGetMemory, cell, 0, 0}, { coordinate, 0, 0, 0 }

/* A turn at (0, 0) with its mark zero, GaugeC 7 and a foreign "Dee" on its
 * own cell: the mark, the start report, the encounter on the spot, a level
 * scan that finds nothing, the first random target (0, 8) and one step
 * toward it. */
static const Call kExpected[] = {
    {kSlotAddRef, 0, 0, 0},
    {kSlotGetMark, 0, 0, 0},
    {kSlotPutMark, 212, 0, 0},
    {kSlotSetMemory, 0, 1, 0},
    {kSlotGaugeC, 0, 0, 0},
    {kSlotPutTriple, 7, 100, 100},
    REFRESH,
    OCCUPANT(-1, -1),
    OCCUPANT(-1, 0),
    OCCUPANT(-1, 1),
    OCCUPANT(0, -1),
    OCCUPANT(0, 0),
    {kSlotGetName, 0, 0, 0},
    REFRESH,
    {kSlotGaugeC, 0, 0, 0},
    REFRESH,
    {kSlotGetX, 0, 0, 0},
    {kSlotSetMemory, 7, 0, 0},
    {kSlotGetY, 0, 0, 0},
    {kSlotSetMemory, 8, 0, 0},
    STEER_TEST(7, kSlotGetX),
    STEER_TEST(7, kSlotGetX),
    STEER_TEST(8, kSlotGetY),
    STEER_TEST(8, kSlotGetY),
    REFRESH,
    {kSlotAttack, 0, 0, 0},
    OCCUPANT(0, 1),
    OCCUPANT(1, -1),
    OCCUPANT(1, 0),
    OCCUPANT(1, 1),
    {kSlotGetCellLevel, 1, 0, 0},
    {kSlotGetCellLevel, 0, 0, 0},
    LEVEL_AGAINST_BEST(1, 1),
    LEVEL_AGAINST_BEST(0, 1),
    LEVEL_AGAINST_BEST(-1, 1),
    LEVEL_AGAINST_BEST(-1, 0),
    LEVEL_AGAINST_BEST(-1, -1),
    LEVEL_AGAINST_BEST(0, -1),
    LEVEL_AGAINST_BEST(1, -1),
    {kSlotGetMemory, 10, 0, 0},
    {kSlotSetMemory, 7, 0, 0},
    {kSlotSetMemory, 8, 8, 0},
    {kSlotGaugeC, 0, 0, 0},
    STEER_TEST(7, kSlotGetX),
    STEER_TEST(7, kSlotGetX),
    STEER_TEST(8, kSlotGetY),
    {kSlotMove, kOrgRaiseY, 1, 0},
    STEER_TEST(8, kSlotGetY),
    {kSlotRelease, 0, 0, 0},
};

static void PrintCall(const char* label, int index, const Call* call) {
    /* The casts to long match %ld on platforms where int32_t is an int as well as where it is a
       long. */
    fprintf(stderr, "%s[%d] slot %d (%ld, %ld, %ld)\n", label, index, call->slot, (long)call->a,
            (long)call->b, (long)call->c);
}

/* The first difference with its index, then everything recorded. */
static int CompareCalls(const Host* host) {
    /* 96 entries once the macros are expanded; REFRESH alone stands for nine, four times. */
    const int expected = (int)(sizeof kExpected / sizeof kExpected[0]);
    int i;
    /* Stops at the end of the shorter sequence. With 96 expected calls, below kMaxCalls, the index
       also stays inside the recorded array. */
    for (i = 0; i < expected && i < host->callCount; ++i) {
        const Call* want = &kExpected[i];
        const Call* got = &host->calls[i];
        if (want->slot != got->slot || want->a != got->a || want->b != got->b ||
            want->c != got->c) {
            break;
        }
    }
    /* Both lengths must agree. If 97 calls are recorded and the first 96 match, i is 96 but
       callCount is not, and the extra call is reported as the difference. */
    if (i == expected && host->callCount == expected) return 1;
    fprintf(stderr, "c_host: call %d differs (%d expected, %d recorded)\n", i, expected,
            host->callCount);
    /* Either side may have ended at i, so each is printed only if it has an entry there. */
    if (i < expected) PrintCall("  expected ", i, &kExpected[i]);
    if (i < host->callCount && i < kMaxCalls) PrintCall("  got      ", i, &host->calls[i]);
    for (i = 0; i < host->callCount && i < kMaxCalls; ++i)
        PrintCall("  recorded ", i, &host->calls[i]);
    return 0;
}

int main(int argc, char** argv) {
    OrgRunFn run;
    OrgRequiredVersionFn version;
    /* Static storage starts at zero, which gives the position (0, 0), the empty memory and the
       counters that the checks below rely on. */
    static Host host;
    /* Cleared by each failed check instead of returning at once, so that one run reports all the
       differences. */
    int ok = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: c_host PLUGIN\n");
        /* A wrong command line gets its own exit code, apart from the 1 of a failed comparison. */
        return 2;
    }
#if defined(_WIN32)
    {
        HMODULE library = LoadLibraryA(argv[1]);
        if (library == NULL) {
            fprintf(stderr, "c_host: %s: LoadLibrary failed with %lu\n", argv[1],
                    (unsigned long)GetLastError());
            return 1;
        }
        /* The detour through a plain function pointer type avoids compiler warnings about a cast
           between incompatible function types. */
        run = (OrgRunFn)(void (*)(void))GetProcAddress(library, "OrgRun");
        version =
            (OrgRequiredVersionFn)(void (*)(void))GetProcAddress(library, "OrgRequiredVersion");
    }
#else
    {
        /* RTLD_NOW resolves all symbols here, so an unresolved one is reported as a load error and
           not in the middle of the turn. */
        void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (library == NULL) {
            fprintf(stderr, "c_host: %s\n", dlerror());
            return 1;
        }
        *(void**)&run = dlsym(library, "OrgRun");
        *(void**)&version = dlsym(library, "OrgRequiredVersion");
    }
#endif
    if (run == NULL || version == NULL) {
        fprintf(stderr, "c_host: %s: OrgRun or OrgRequiredVersion is missing\n", argv[1]);
        return 1;
    }
    /* A wrong version does not stop the run; the turn is still played and compared. */
    if (version() != kOrgInterfaceVersion) {
        fprintf(stderr, "c_host: OrgRequiredVersion returned 0x%lx\n", (unsigned long)version());
        ok = 0;
    }

    host.object.lpVtbl = &kTable;
    /* The host's own reference. The turn adds one and gives it back, so the count must be 1 again
       afterwards. */
    host.references = 1;
    /* A mark of zero makes the turn begin with PutMark and the start report, as kExpected has it. */
    host.mark = 0;
    host.gaugeA = 90;
    /* This value and the 7 below reappear in kExpected, in PutC and PutTriple, so they must be
       changed together with it. */
    host.gaugeB = 200;
    host.gaugeC = 7;
    run(&host.object);

    if (!CompareCalls(&host)) ok = 0;
    if (host.references != 1) {
        fprintf(stderr, "c_host: %ld references after the turn\n", (long)host.references);
        ok = 0;
    }
    if (host.unexpected != 0) {
        fprintf(stderr, "c_host: %d calls of slots that are never called\n", host.unexpected);
        ok = 0;
    }
    /* What the turn must leave behind: 1 in cell 0, the target (0, 8) in cells 7 and 8, and Y one
       step up from 0. */
    if (host.memory[0] != 1 || host.memory[7] != 0 || host.memory[8] != 8 || host.y != 1) {
        fprintf(stderr, "c_host: memory or position wrong after the turn\n");
        ok = 0;
    }
    if (ok) printf("c_host: a whole turn, %d calls as expected\n", host.callCount);
    return ok ? 0 : 1;
}
