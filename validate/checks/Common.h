// What the checks share: their verdicts, the one way a check's process
// loads the plug-in, turns of the steady world, and what a turn's outcome
// says beyond the host's own failure. Each group's checks are in a file of
// their own (Library.cpp, Abi.cpp, ...), as a table that Checks.cpp joins.
#ifndef TORVASIN_VALIDATE_CHECKS_COMMON_H
#define TORVASIN_VALIDATE_CHECKS_COMMON_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Answers.h"
#include "Checks.h"
#include "Library.h"
#include "Probe.h"

namespace torvasin::validate {

inline Verdict Pass(std::string info = {}) { return {Status::kPass, {}, std::move(info)}; }
inline Verdict Fail(std::string message) { return {Status::kFail, std::move(message), {}}; }
inline Verdict Warn(std::string message) { return {Status::kWarn, std::move(message), {}}; }
inline Verdict Skip(std::string message) { return {Status::kSkip, std::move(message), {}}; }
inline Verdict Crash(std::string message) { return {Status::kCrash, std::move(message), {}}; }

std::string Hex(std::uint64_t value);  // "0x0000002A"
std::string TurnText(std::uint32_t turn);

// Unloads the plug-in, the sandbox told (Confinement.h).
struct Unloader {
    void operator()(host::Library* library) const;
};
using Plugin = std::unique_ptr<host::Library, Unloader>;

// The plug-in's library, opened for a check. Every check loads the plug-in
// through here, --reproduce too: the one place where a check's process
// loads it (and loads it again: a check that reloads opens it anew). What
// the process must do just before and just after a plug-in is loaded
// belongs here: the sandbox's steps (Confinement.h). Throws host::LoadError,
// and host::sandbox::SandboxError when the sandbox cannot be set up.
Plugin OpenPlugin(const std::string& path, const std::string& role);

// The plug-in loaded for a check, with OrgRun found; a verdict instead when
// it cannot be.
struct Loaded {
    Plugin library;
    OrgRunFn run = nullptr;
    std::optional<Verdict> problem;
};
// again: the plug-in was loaded before in this check, and unloaded.
Loaded Load(const std::string& path, bool again = false);

// What a turn's outcome says beyond the host's own failure: a crash of the
// plug-in caught as a structured exception, or an exception of its own.
std::optional<Verdict> Unexpected(const host::Outcome& outcome, const Probe& probe,
                                  const std::string& where);

// The plug-in loaded and a probe of its own steady world, for a check that
// plays it: `play(run, probe, world)` gives the verdict.
template <typename Play>
Verdict OnSteadyWorld(const Options& options, Play play) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    World world;
    Probe& probe = Probe::Make(world);
    return play(loaded.run, probe, world);
}

// Runs turns of the world on one probe; the first problem of a turn ends it.
std::optional<Verdict> WorldTurns(OrgRunFn run, Probe& probe, World& world, std::uint32_t turns,
                                  std::uint32_t first = 0);

// The first violation of the rule as the check's failure.
Verdict RuleVerdict(Rule rule, const std::string& prefix = {});

// For the checks that expect a fault of the plug-in (Checks.h).
void ExpectFault(const ExpectedFault* fault);

// The groups, each a table in its own file.
std::span<const Check> LibraryChecks();
std::span<const Check> AbiChecks();
std::span<const Check> InterfaceChecks();
std::span<const Check> RobustChecks();
std::span<const Check> DeterminismChecks();
std::span<const Check> FuzzChecks();
std::span<const Check> ResourcesChecks();
std::span<const Check> ThreadsChecks();
std::span<const Check> ProcessChecks();
std::span<const Check> SandboxChecks();

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_CHECKS_COMMON_H
