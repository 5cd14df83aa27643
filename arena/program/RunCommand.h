// The command line that runs a run again, for the viewer page's inspector.
#ifndef TORVASIN_ARENA_RUN_COMMAND_H
#define TORVASIN_ARENA_RUN_COMMAND_H

#include <string>

#include "program/Options.h"

namespace torvasin::arena {

// "/path/to/torvasin-arena --width 256 ... --seed S --no-svg": the running
// program's own file, then every option that shapes the run of that seed
// (grid, kinds, organisms, ticks, seed, the libraries as given,
// --fail-call), each word quoted for this platform's shell where it needs
// it (a POSIX shell; on Windows cmd), and no output but the summary. The
// page adds --trace T:N. It runs from the folder the run started in
// (RunFolder), where the libraries' paths lead.
std::string RunCommand(const Options& options, std::uint64_t seed);

// The current folder, absolute.
std::string RunFolder();

// The shell RunCommand quotes for: "posix", or "cmd" on Windows.
const char* RunShell();

// A word as a POSIX shell reads it back: as it is when it holds only
// letters, digits and -_./:=,+@%, else in single quotes.
std::string ShellWord(const std::string& word);

// A word as cmd hands it to a program that splits its command line the
// C runtime's way: as it is when it holds only letters, digits and
// -_./:=,+@\, else in double quotes, a quote as \" and the backslashes
// before a quote doubled.
std::string CmdWord(const std::string& word);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_RUN_COMMAND_H
