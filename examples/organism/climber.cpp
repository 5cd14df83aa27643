// A minimal organism in C++, through the header's IOrganism class: it heals
// while its charge lasts, strikes a neighbour of another kind, and climbs
// toward the highest of the eight cells around it. Build it with
//   g++ -std=c++20 -shared -fPIC -I org_interface -o climber.so examples/organism/climber.cpp
// and play it with torvasin-arena --kind Cobalt=./climber.so.
#include <cstring>
#include <string>

#include "OrgInterface.h"
#include "OrgTurnGuard.h"

namespace {

// What a turn holds: its reference to the organism, taken when the turn
// starts, and the copy of its name. Given back when the turn ends, also when
// a host method raises a failure: natively the guard's destructor runs as
// the failure passes; on Windows, where a structured exception abandons the
// frames it passes, OrgGuardedTurn's handler runs the cleanup. A Release
// that fails passes its failure on to the host, so the destructor may throw
// (a destructor is noexcept unless it says otherwise).
struct TurnState {
    IOrganism* self;
    std::string own;
};

// Safe to run twice: it forgets what it has given back.
void Cleanup(void* state) {
    auto& turn = *static_cast<TurnState*>(state);
    std::string().swap(turn.own);
    IOrganism* held = turn.self;
    turn.self = nullptr;
    if (held != nullptr) held->Release();
}

struct Guard {
    TurnState& state;
    ~Guard() noexcept(false) { Cleanup(&state); }
};

void Turn(IOrganism& self, std::string& own) {
    // The host's texts are valid only until the next call: keep a copy.
    const char* name = self.GetName();
    own = name != nullptr ? name : "";

    if (self.GaugeA() < 120 && self.GaugeC() >= 16) self.GatedAction();

    int bestLevel = -1;
    int bestDx = 0;
    int bestDy = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const char* occupant = self.GetCellOccupant(dx, dy);
            if (occupant != nullptr && *occupant != '\0' && own != occupant) {
                self.Attack();
                return;
            }
            const int level = self.GetCellLevel(dx, dy);
            if (occupant == nullptr && level > bestLevel) {
                bestLevel = level;
                bestDx = dx;
                bestDy = dy;
            }
        }
    }
    if (bestLevel <= self.GetCellLevel(0, 0)) return;  // the best cell is this one
    if (bestDx != 0) self.Move(bestDx < 0 ? kOrgLowerX : kOrgRaiseX, 1);
    if (bestDy != 0) self.Move(bestDy < 0 ? kOrgLowerY : kOrgRaiseY, 1);
}

void Play(IOrganism* self, void* state) { Turn(*self, static_cast<TurnState*>(state)->own); }

}  // namespace

extern "C" {

ORG_EXPORT void ORG_CALL OrgRun(IOrganism* self) {
    if (self == nullptr) return;
    self->AddRef();
    TurnState state{self, {}};
    Guard guard{state};
    OrgGuardedTurn(self, &Play, &Cleanup, &state);
}

ORG_EXPORT uint32_t ORG_CALL OrgRequiredVersion() { return kOrgInterfaceVersion; }

}  // extern "C"
