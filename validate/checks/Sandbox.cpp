// The plug-in in the sandbox every tool loads it in (host/Sandbox.h): the
// filters, the namespaces and the limits, loaded and played as the arena's
// processes do. A call the sandbox refuses, or a limit hit, ends the process;
// the handler names it on the board, with the turn.
#include "Sandbox.h"

#include <cstring>

#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Written from the sandbox's signal handler: memory and nothing else.
void Put(char* out, std::size_t size, std::size_t& at, const char* text) {
    while (*text != '\0' && at + 1 < size) out[at++] = *text++;
    out[at] = '\0';
}

void OnSandboxEnd(const char* what, bool limit, host::sandbox::Phase phase) {
    Board* board = CurrentBoard();
    if (board == nullptr || Load(board->done) != 0) return;
    std::size_t at = 0;
    char* message = board->message;
    const std::size_t size = sizeof board->message;
    Put(message, size, at, "the plug-in ");
    if (limit) {
        Put(message, size, at, "reached the sandbox's ");
        Put(message, size, at, what);
    } else {
        Put(message, size, at, "called ");
        Put(message, size, at, what);
        Put(message, size, at, "(), which the sandbox refuses,");
    }
    const std::uint32_t turn = Load(board->turn);
    if (phase == host::sandbox::Phase::kLoading) {
        Put(message, size, at, " while it was loaded");
    } else if (turn != 0) {
        char digits[16];
        int count = 0;
        for (std::uint32_t left = turn; left > 0; left /= 10) {
            digits[count++] = static_cast<char>('0' + left % 10);
        }
        Put(message, size, at, " in turn ");
        char number[16];
        for (int i = 0; i < count; ++i) number[i] = digits[count - 1 - i];
        number[count] = '\0';
        Put(message, size, at, number);
    } else {
        Put(message, size, at, " between turns");
    }
    board->status = static_cast<std::uint32_t>(Status::kFail);
    Store(board->done, 1);
}

Verdict SandboxSystem(const Options& options) {
    if (options.sandboxOff) return Skip("the sandbox is off (--no-sandbox)");
    const host::sandbox::Kind kind = host::sandbox::Kind::kLimitsOnly;
    if (host::sandbox::Available(true) == host::sandbox::Kind::kNone) {
        return Skip("this system has no sandbox for a plug-in's process");
    }
    BoardPhase("loading in the sandbox");
    try {
        host::sandbox::BeforeLoad(kind, host::sandbox::Limits{}, &OnSandboxEnd);
    } catch (const host::sandbox::SandboxError& error) {
        return Skip(std::string("the sandbox cannot be set up here: ") + error.what());
    }
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    host::sandbox::AfterLoad(kind);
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
