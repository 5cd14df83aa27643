// The command line that runs a run again, for the viewer page's inspector.
#ifndef TORVASIN_ARENA_RUN_COMMAND_H
#define TORVASIN_ARENA_RUN_COMMAND_H

#include <string>

#include "program/Options.h"

namespace torvasin::arena {

// "torvasin-arena --width 256 ... --seed S --no-svg": every option that
// shapes the run of that seed (grid, kinds, organisms, ticks, seed, the
// libraries as given, --fail-call), each word quoted for a POSIX shell where
// it needs it, and no output but the summary. The page adds --trace T:N.
std::string RunCommand(const Options& options, std::uint64_t seed);

// A word as a POSIX shell reads it back: as it is when it holds only
// letters, digits and -_./:=,+@%, else in single quotes.
std::string ShellWord(const std::string& word);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_RUN_COMMAND_H
