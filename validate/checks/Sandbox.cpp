// The plug-in in the sandbox every tool loads it in (host/Sandbox.h): the
// filters, the namespaces and the limits, loaded and played as the arena's
// processes do. A call the sandbox refuses, or a limit hit, ends the process;
// the handler names it on the board, with the turn (Confinement.cpp). It
// runs first and alone (main.cpp): a plug-in that breaks the sandbox in
// every turn fails here once.
#include "Sandbox.h"

#include "checks/Common.h"

namespace torvasin::validate {
namespace {

Verdict SandboxSystem(const Options& options) {
    if (options.sandboxOff) return Skip("the sandbox is off (--no-sandbox)");
    if (host::sandbox::Available(true) == host::sandbox::Kind::kNone) {
        return Skip("this system has no sandbox for a plug-in's process");
    }
    // The process is confined as every check's is (Confinement.h): the
    // limits and the filter for loading before the load, the filter for
    // turns after it.
    BoardPhase("loading in the sandbox");
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    BoardPhase("turns of the steady world in the sandbox");
    World world(0);
    Probe& probe = Probe::Make(world);
    if (const auto problem = WorldTurns(loaded.run, probe, world, 200)) return *problem;
    // The libraries stay: a thread the plug-in left would crash an unload.
    static_cast<void>(loaded.library.release());
    return Pass("200 turns with no call the sandbox refuses");
}

const Check kChecks[] = {
    {"sandbox.system", 1,
     "loading and turns with only the calls the sandbox allows: no file opened in a turn, "
     "no socket, no new process, no execve, no signal to another process, no ptrace",
     "every tool loads others' plug-ins in that sandbox (docs/sandbox.md), which ends a "
     "plug-in that calls anything else",
     "make the system call the message names outside the plug-in, or not at all: a turn "
     "talks to the host through its calls only",
     SandboxSystem},
};

}  // namespace

std::span<const Check> SandboxChecks() { return kChecks; }

}  // namespace torvasin::validate
