// The one export of the replay library. Everything else in it is hidden, so
// that its replays bind to their own definitions, never to the program's
// copy of them.
#include "GeneratedReplays.h"

#if defined(_WIN32)
#define TORVASIN_REPLAYS_EXPORT __declspec(dllexport)
#else
#define TORVASIN_REPLAYS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TORVASIN_REPLAYS_EXPORT const torvasin::bench::ReplaySet* TorvasinReplays() {
    return &torvasin::bench::kGeneratedReplays;
}
