// Failures as a host raises them from its methods and catches them around
// OrgRun: a structured exception on 32-bit Windows, caught by a
// registration record of the caller's own; a C++ exception elsewhere.
#ifndef TORVASIN_HOST_FAILURES_H
#define TORVASIN_HOST_FAILURES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "OrgInterface.h"

namespace torvasin::host {

// A host's failure: the exception code and its two parameters on Windows,
// the object thrown elsewhere. It holds nothing on the heap, since the
// frames a structured exception passes are abandoned, not unwound.
struct Failure {
    std::uint32_t code = 0;
    std::array<std::uintptr_t, 2> parameters{};

    bool operator==(const Failure&) const = default;
};

// Raises the failure from inside a method call; never returns. Natively the
// thrown object is also stored in *raised when given, so that a test can
// tell that the very object came back.
[[noreturn]] void Raise(const Failure& failure, std::exception_ptr* raised = nullptr);

// What passed out of one call of OrgRun.
struct Outcome {
    bool failed = false;
    // The failure caught: every structured exception on Windows, a thrown
    // Failure natively.
    std::optional<Failure> failure;
    // Windows: how many parameters the exception had (the first two are
    // in failure).
    std::size_t parameterCount = 0;
    // Natively: the object thrown, whatever its type.
    std::exception_ptr exception;
    // What was caught, in words: "structured exception 0xE0DE0001",
    // "host failure 0xE0DE0001", "exception: ...".
    std::string what;
};

// Runs one turn the way a host does; nothing the turn raises passes out of
// this call.
Outcome CallOrgRun(OrgRunFn run, IOrganism* organism);

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_FAILURES_H
