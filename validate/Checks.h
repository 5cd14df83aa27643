// The checks: each with its short name, the level it starts at, what it
// checks, why a host relies on it and the first thing to try when it fails.
// A check runs in a process of its own (Child.cpp) and returns a verdict.
#ifndef TORVASIN_VALIDATE_CHECKS_H
#define TORVASIN_VALIDATE_CHECKS_H

#include <cstdint>
#include <span>
#include <string>

#include "Board.h"

namespace torvasin::validate {

struct Options {
    std::string plugin;
    int level = 5;
    std::uint64_t seed = 0x70C0FFEEu;
    std::uint32_t turns = 0;             // fuzzing turns; 0: 500 a level
    std::uint32_t timeoutMs = 10000;     // a turn, or a check without progress, for this long hangs
    double turnBudgetMs = 1;             // the median turn above this: a warning
    std::uint32_t stackBudgetKib = 256;  // a turn's stack above this: a failure
    bool outputFails = false;            // output in a turn fails, not warns
    std::string scratch;                 // a folder of the run's own for files; empty: none
    bool sandboxOff = false;             // --no-sandbox, or --in-process
    std::uint32_t FuzzTurns() const {
        return turns != 0 ? turns : 500u * static_cast<std::uint32_t>(level);
    }
};

struct Verdict {
    Verdict() = default;
    Verdict(Status s, std::string m, std::string i = {}, std::string f = {})
        : status(s), message(std::move(m)), info(std::move(i)), fix(std::move(f)) {}
    Status status = Status::kPass;
    std::string message;  // for anything but PASS: the rule, the call or turn, what happened
    std::string info;     // measurements, shown with any status
    std::string fix;      // the first thing to try for this fault; empty: the check's own
};

// How a check's process is confined around its loads of the plug-in
// (host/Sandbox.h): the limits and the filter for loading before its first
// load, always, and after that load as far as the check's own work allows.
enum class Confinement {
    kTurns,       // the filter for turns: it only plays
    kMeasures,    // the same, and reading the entries of /proc/self's folders opened before
    kLoadsAgain,  // the filter for loading kept: it loads the plug-in again
    kReadsFile,   // the filter for loading from the start: it reads the file, loads nothing
};

struct Check {
    const char* name;
    int level;
    const char* what;
    const char* why;
    const char* fix;
    Verdict (*run)(const Options& options);
    Confinement confinement = Confinement::kTurns;
};

std::span<const Check> AllChecks();
const Check* FindCheck(const std::string& name);

// --reproduce: one fuzzing turn of that seed, every call and answer printed
// as it is made. The exit status: 0 when the turn returned, 1 when not.
int Reproduce(const Options& options, std::uint64_t seed);

// For the fault handler of a check's process: a fault in the check that
// expects one means this verdict instead of a crash.
struct ExpectedFault {
    Status status;
    const char* message;
};
const ExpectedFault* CurrentExpectedFault();

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_CHECKS_H
