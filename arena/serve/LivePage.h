// The live page around its data, generated at build time from the replay
// page (outputs/viewer/) with the live scripts (serve/live.js, then
// serve/live-views.js) after the viewer's scripts.
#ifndef TORVASIN_ARENA_SERVE_LIVE_PAGE_H
#define TORVASIN_ARENA_SERVE_LIVE_PAGE_H

#include <string_view>

namespace torvasin::arena {

// The page up to the run's data (a JSON object), and from there to the end.
std::string_view LivePageBefore();
std::string_view LivePageAfter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SERVE_LIVE_PAGE_H
