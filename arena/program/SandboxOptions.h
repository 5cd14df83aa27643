// The sandbox's options, the same for a run and a match: --no-sandbox and
// the limits of each process that loads a plug-in (host/Sandbox.h); and
// what the arena's processes tell of a plug-in that broke a rule.
#ifndef TORVASIN_ARENA_SANDBOX_OPTIONS_H
#define TORVASIN_ARENA_SANDBOX_OPTIONS_H

#include <CLI/CLI.hpp>

#include "Sandbox.h"

namespace torvasin::arena {

struct SandboxOptions {
    bool off = false;  // --no-sandbox
    host::sandbox::Limits limits;
    // What this system gives a plug-in's process with these options.
    host::sandbox::Kind Kind() const { return host::sandbox::Available(!off); }
};

void AddSandboxOptions(CLI::App& app, SandboxOptions& options);

// In a process that loads plug-ins: steps 2 and 3 of the sandbox, the
// violation told on standard error in the words of a failed turn
// (Emergency.h). Load runs the loading (the libraries' constructors, say)
// between the two. Throws host::sandbox::SandboxError.
template <typename Loading>
void LoadSandboxed(const SandboxOptions& options, Loading load);
void EnterBeforeLoad(const SandboxOptions& options);
void EnterAfterLoad(const SandboxOptions& options);

template <typename Loading>
void LoadSandboxed(const SandboxOptions& options, Loading load) {
    EnterBeforeLoad(options);
    load();
    EnterAfterLoad(options);
}

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_SANDBOX_OPTIONS_H
