// Plug-ins for the match's tests, chosen at build time:
//   (nothing)           a rival that plays otherwise than Torvasin: it
//                       strikes a neighbour of another kind when it has one,
//                       else steps to the highest of the four cells beside
//                       it, heals while its charge lasts and shields itself
//                       with 17/32 of its energy (a little more than half:
//                       with half it loses to Torvasin by about 20 alive a
//                       game, with all of it wins by about 58; this gives a
//                       score near 0.3 for Torvasin in the default world);
//   MATCH_FIXTURE_CRASH the same rival, except that the 50th call of OrgRun
//                       since the library was loaded crashes, as a write
//                       through a null pointer would, when the organism's X
//                       is odd: some games crash on that turn and others
//                       play on.
#include <csignal>
#include <cstdint>
#include <cstring>

#include "OrgInterface.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

int calls = 0;

bool Foreign(IOrganism* organism, std::int32_t dx, std::int32_t dy) {
    const char* own = organism->GetName();
    const char* there = organism->GetCellOccupant(dx, dy);
    return there != nullptr && (own == nullptr || std::strcmp(own, there) != 0);
}

}  // namespace

extern "C" {

ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return kOrgInterfaceVersion; }

ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    ++calls;
#if defined(MATCH_FIXTURE_CRASH)
    if (calls == 50 && organism->GetX() % 2 != 0) {
#if defined(_WIN32)
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#else
        std::raise(SIGSEGV);
#endif
    }
#endif
    bool struck = false;
    for (std::int32_t dx = -1; dx <= 1 && !struck; ++dx) {
        for (std::int32_t dy = -1; dy <= 1 && !struck; ++dy) {
            if ((dx != 0 || dy != 0) && Foreign(organism, dx, dy)) {
                organism->Attack();
                struck = true;
            }
        }
    }
    if (!struck) {
        // Directions 0 to 3: lower Y, lower X, raise Y, raise X.
        const std::int32_t offsets[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
        std::int32_t best = -1;
        std::int32_t bestLevel = organism->GetCellLevel(0, 0);
        for (std::int32_t direction = 0; direction < 4; ++direction) {
            const std::int32_t level =
                organism->GetCellLevel(offsets[direction][0], offsets[direction][1]);
            if (level > bestLevel) {
                bestLevel = level;
                best = direction;
            }
        }
        // On level ground, a step in a direction of its own.
        if (best < 0) best = (calls + organism->GetX() + organism->GetY()) % 4;
        organism->Move(best, 1);
    }
    if (organism->GaugeA() < 150 && organism->GaugeC() > 40) organism->GatedAction();
    organism->PutC(static_cast<std::uint8_t>(organism->GaugeB() * 17 / 32));
}
}
