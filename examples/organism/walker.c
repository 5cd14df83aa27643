/* A minimal organism in C: it strikes a neighbour of another kind when one
 * is next to it, and otherwise takes one step toward the highest
 * neighbouring level. Build it with
 *   gcc -shared -fPIC -fexceptions -I org_interface -o walker.so examples/organism/walker.c
 * (OrgTurnGuard.h beside it).
 * and play it with torvasin-arena --kind Cobalt=./walker.so. */
#include <stdlib.h>
#include <string.h>

#include "OrgInterface.h"
#include "OrgTurnGuard.h"

/* The host owns the names; a plug-in compares them before its next call. */
static int IsStranger(IOrganism* self, const char* own, int dx, int dy) {
    const char* occupant = self->lpVtbl->GetCellOccupant(self, dx, dy);
    return occupant != NULL && occupant[0] != '\0' && strcmp(occupant, own) != 0;
}

/* What a turn holds: its reference to the organism and, for a long name,
 * the copy on the heap. A host stops a turn by raising a failure from one
 * of its methods, which passes through OrgRun on its way back to the host.
 * GCC's cleanup attribute gives them back at the end of the turn and, when
 * the file is built with -fexceptions, as a native host's failure passes;
 * OrgGuardedTurn's handler does as a Windows host's passes. */
struct Turn {
    IOrganism* self;
    char* heapName;
};

/* Safe to run twice: it forgets what it has given back. */
static void EndTurn(struct Turn* turn) {
    free(turn->heapName);
    turn->heapName = NULL;
    IOrganism* self = turn->self;
    turn->self = NULL;
    if (self != NULL) self->lpVtbl->Release(self);
}
static void Cleanup(void* turn) { EndTurn((struct Turn*)turn); }

static void Play(IOrganism* self, void* state) {
    struct Turn* turn = (struct Turn*)state;
    /* The own name, copied: the host's text is valid only until the next
     * call. A name may be of any length; one too long for the buffer goes
     * to the heap. */
    const char* name = self->lpVtbl->GetName(self);
    if (name == NULL) name = "";
    size_t length = strlen(name);
    char buffer[64];
    char* own = buffer;
    if (length >= sizeof buffer) {
        own = turn->heapName = malloc(length + 1);
        if (own == NULL) return;
    }
    memcpy(own, name, length + 1);

    int best = -1, bestDirection = kOrgLowerY, stranger = 0;
    static const int steps[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}; /* OrgDirection order */
    for (int direction = 0; direction < 4; ++direction) {
        int dx = steps[direction][0], dy = steps[direction][1];
        if (IsStranger(self, own, dx, dy)) stranger = 1;
        int level = self->lpVtbl->GetCellLevel(self, dx, dy);
        if (level > best) {
            best = level;
            bestDirection = direction;
        }
    }
    if (stranger) {
        self->lpVtbl->Attack(self);
    } else {
        self->lpVtbl->Move(self, bestDirection, 1);
    }
}

ORG_EXPORT void ORG_CALL OrgRun(IOrganism* self) {
    if (self == NULL) return;
    self->lpVtbl->AddRef(self);
    struct Turn turn __attribute__((cleanup(EndTurn))) = {self, NULL};
    OrgGuardedTurn(self, Play, Cleanup, &turn);
}

ORG_EXPORT uint32_t ORG_CALL OrgRequiredVersion(void) { return kOrgInterfaceVersion; }
