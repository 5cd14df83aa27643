// Loading and playing in a sandboxed child of this process (natively; on
// Windows, and with --no-sandbox, in this process as before).
#ifndef TORVASIN_ARENA_SANDBOX_CHILD_H
#define TORVASIN_ARENA_SANDBOX_CHILD_H

#include <functional>
#include <vector>

#include "program/Libraries.h"
#include "program/SandboxOptions.h"

namespace torvasin::arena {

// Checks that every library loads and is a plug-in, in a sandboxed child,
// so that no plug-in code runs in this process; throws host::LoadError with
// the child's reason. A child that the sandbox ended, or that crashed or hung
// past --load-limit, is not a bad input here: each process that loads the
// library meets it again and reports it.
void CheckLibraries(const std::vector<KindLibrary>& kinds, const SandboxOptions& sandbox);

#if defined(_WIN32)
// On Windows the check's child is this program again, with this word first
// and then each kind's path, label and option; CheckLibrariesChild is its
// side (main's), which returns its exit status.
inline constexpr const char* kCheckLibrariesWord = "--check-libraries-worker";
int CheckLibrariesChild(int argc, char** argv);
#endif

// Runs play() in a sandboxed child and returns its exit status: play
// returns the status, and calls `commit` (given to it) where this process
// is to commit its outputs, which this process then does with commit()
// once the child has ended; it is told the sandbox it has. A child ended by
// a signal ends this process by the same signal. Without the sandbox play
// runs here, and `commit` is commit itself.
using Play = std::function<int(const std::function<void()>& commit, host::sandbox::Kind kind)>;
int PlayInChild(const SandboxOptions& sandbox, const Play& play,
                const std::function<void()>& commit);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SANDBOX_CHILD_H
