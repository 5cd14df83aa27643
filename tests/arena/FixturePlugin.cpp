// Libraries that look like plug-ins without being good ones, for the
// arena's tests. What each exports is chosen at build time:
//   FIXTURE_RUN       exports OrgRun;
//   FIXTURE_VERSION   exports OrgRequiredVersion, returning this value;
//   FIXTURE_FAILS     OrgRun fails when the organism's X is even, and
//                     otherwise steps toward higher X; without it OrgRun
//                     does nothing.
// Every variant exports FixtureMarker, so that none is without exports.
#include "OrgInterface.h"

#if defined(FIXTURE_FAILS)
#if defined(_WIN32)
#include <windows.h>
#else
#include <stdexcept>
#endif
#endif

extern "C" {

ORG_EXPORT int FixtureMarker() { return 1; }

#if defined(FIXTURE_RUN)
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
#if defined(FIXTURE_FAILS)
    if (organism->GetX() % 2 == 0) {
#if defined(_WIN32)
        RaiseException(0xE0F1F100u, 0, 0, nullptr);
#else
        throw std::runtime_error("the fixture fails on even X");
#endif
    }
    organism->Move(kOrgRaiseX, 1);
#else
    (void)organism;
#endif
}
#endif

#if defined(FIXTURE_VERSION)
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return FIXTURE_VERSION; }
#endif
}
