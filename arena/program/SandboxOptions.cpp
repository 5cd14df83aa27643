/*
 * Declares the sandbox's command-line options and applies them in two steps around the loading of
 * plug-ins. AddSandboxOptions binds the options to fields of the caller's object, which must
 * therefore outlive the parse. EnterBeforeLoad then comes before the loading and EnterAfterLoad
 * after it, both taking their kind from Own so that the steps agree.
 */
#include "program/SandboxOptions.h"

#include "program/CommandLine.h"
#include "program/Emergency.h"

namespace torvasin::arena {
namespace {

using host::sandbox::Kind;

// The filters go on in every sandboxed process; the namespaces were the
// spawner's (Workers.h), so a process's own steps need not tell them.
Kind Own(const SandboxOptions& options) { return options.off ? Kind::kNone : Kind::kLimitsOnly; }

}  // namespace

void AddSandboxOptions(CLI::App& app, SandboxOptions& options) {
    app.add_flag("--no-sandbox", options.off,
                 "Load the plug-ins without the sandbox (docs/sandbox.md), with every right of "
                 "this user: only for plug-ins you trust, and for a debugger");
    // The upper bound, 1 << 20 MiB, is 1 TiB. The default shown in the help is the field's value
    // at this call, so set defaults earlier.
    app.add_option("--memory-limit", options.limits.memoryMiB,
                   "MiB of address space each process that loads a plug-in may have")
        ->transform(WholeNumberFrom(64, 1 << 20))
        ->capture_default_str();
    app.add_option("--time-limit", options.limits.cpuSeconds,
                   "CPU seconds each process that loads a plug-in may use")
        ->transform(WholeNumberFrom(1, 86400))
        ->capture_default_str();
    // In milliseconds, unlike the limit above: 3600000 is one hour.
    app.add_option("--load-limit", options.limits.loadMs,
                   "Milliseconds the plug-ins may take to load")
        ->transform(WholeNumberFrom(1, 3600000))
        ->capture_default_str();
}

void EnterBeforeLoad(const SandboxOptions& options) {
    host::sandbox::BeforeLoad(Own(options), options.limits, &emergency::OnSandboxEnd);
}

void EnterAfterLoad(const SandboxOptions& options) { host::sandbox::AfterLoad(Own(options)); }

}  // namespace torvasin::arena
