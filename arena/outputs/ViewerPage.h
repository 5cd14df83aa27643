// The viewer page around its data, generated at build time from
// viewer/page.html, viewer/viewer.css, the viewer's scripts (viewer/*.js)
// and Chart.js.
#ifndef TORVASIN_ARENA_VIEWERPAGE_H
#define TORVASIN_ARENA_VIEWERPAGE_H

#include <string_view>

namespace torvasin::arena {

// The page up to the run's data (a JSON object), and from there to the end.
std::string_view ViewerPageBefore();
std::string_view ViewerPageAfter();

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_VIEWERPAGE_H
