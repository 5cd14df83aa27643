// Libraries that look like plug-ins without being good ones, for the
// arena's tests. What each exports is chosen at build time:
//   FIXTURE_RUN       exports OrgRun;
//   FIXTURE_VERSION   exports OrgRequiredVersion, returning this value;
//   FIXTURE_FAILS     OrgRun fails when the organism's X is even, and
//                     otherwise steps toward higher X; without it OrgRun
//                     does nothing;
//   FIXTURE_CRASH, FIXTURE_EXIT, FIXTURE_HANG, FIXTURE_OVERFLOW
//                     the 9th call of OrgRun (from the loading of the
//                     library) crashes as a write through a null pointer
//                     would (SIGSEGV natively, an access violation on
//                     Windows, raised so that no sanitizer steps in first),
//                     calls exit(3), never returns, or recurses until its
//                     stack overflows; the calls before it do nothing;
//   FIXTURE_KEEPS     OrgRun keeps a reference in each turn: AddRef twice,
//                     Release once, then asks QueryInterface and calls the
//                     first reserved slot, and keeps what the three
//                     counting calls answered in memory cells 0 to 2.
// Every variant exports FixtureMarker, so that none is without exports.
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "../support/Misdeeds.h"
#include "OrgInterface.h"

#if !defined(_WIN32)
#include <stdexcept>
#endif

#if defined(FIXTURE_RUN)
namespace {

using namespace torvasin;

// The turn at which the crashing, exiting and hanging fixtures misbehave.
constexpr int kBadCall = 9;
int calls = 0;

#if defined(FIXTURE_OVERFLOW)
// Each frame holds a page that the compiler cannot drop, and the call is
// no tail call: the stack runs out.
int Deeper(int depth) {
    if (depth == INT_MAX) return 0;
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return Deeper(depth + 1) + page[0];
}
#endif

}  // namespace
#endif

extern "C" {

ORG_EXPORT int FixtureMarker() { return 1; }

#if defined(FIXTURE_RUN)
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism) {
    if (++calls == kBadCall) {
#if defined(FIXTURE_CRASH)
        misdeeds::Crash();
#elif defined(FIXTURE_EXIT)
        std::exit(3);
#elif defined(FIXTURE_OVERFLOW)
        organism->PutMark(Deeper(0));
#elif defined(FIXTURE_HANG)
        misdeeds::Hang();
#endif
    }
#if defined(FIXTURE_KEEPS)
    const std::uint32_t first = organism->AddRef();
    const std::uint32_t second = organism->AddRef();
    const std::uint32_t released = organism->Release();
    const unsigned char iid[16] = {1, 2, 3, 4};
    void* object = organism;
    organism->QueryInterface(iid, &object);
    organism->Reserved8();
    organism->SetMemory(0, static_cast<std::int32_t>(first));
    organism->SetMemory(1, static_cast<std::int32_t>(second));
    organism->SetMemory(2, static_cast<std::int32_t>(released));
#elif defined(FIXTURE_FAILS)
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
