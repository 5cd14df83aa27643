// The page the server gives in place of the live page when the run stopped
// before its first tick was over (a plug-in that crashes, hangs or exits at
// once, or a library that does not load).
#ifndef TORVASIN_ARENA_SERVE_PROBLEM_PAGE_H
#define TORVASIN_ARENA_SERVE_PROBLEM_PAGE_H

#include <string>

namespace torvasin::arena::live {

// Why the run stopped, and the last calls of the turn that stopped it (as
// --trace prints them; empty when no turn is to blame). The page asks again
// every two seconds.
std::string ProblemPage(const std::string& problem, const std::string& calls);

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_PROBLEM_PAGE_H
