// One turn of a live run traced by the arena again, in a worker process of
// its own (`serve --live-trace`), for the page's inspector and for the page
// of a run that failed.
#ifndef TORVASIN_ARENA_SERVE_TURN_TRACE_H
#define TORVASIN_ARENA_SERVE_TURN_TRACE_H

#include <chrono>
#include <cstdint>
#include <string>

#include "program/Options.h"

namespace torvasin::arena::live {

// What the worker printed, why it stopped (nothing when it ended well) and
// how long it took.
struct Traced {
    std::string text;
    std::string problem;
    std::int64_t milliseconds = 0;
};

// Traces turn (tick, organism from 1) of the run of `of`, the worker's
// files at `base`.out and `base`.err (removed after), stopping a worker
// still going after `bound`.
Traced TraceInWorker(const Options& of, std::int64_t tick, std::int64_t organism,
                     const std::string& base, std::chrono::milliseconds bound);

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_TURN_TRACE_H
