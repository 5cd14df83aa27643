// Calling OrgRun as a host does, and the failures a host raises from its
// methods and catches around that call: a structured exception on 32-bit
// Windows, caught by a registration record of the caller's own; a C++
// exception elsewhere.
#ifndef TORVASIN_HOST_CALL_ORG_RUN_H
#define TORVASIN_HOST_CALL_ORG_RUN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "OrgInterface.h"

#if defined(_WIN32)
struct _EXCEPTION_REGISTRATION_RECORD;  // the system's, from <windows.h>
#endif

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
    // Windows: whether the thread's exception chain (fs:[0]) began at this
    // call's own record when OrgRun returned, or once the unwind of a
    // failure had passed the turn: every frame of the turn had unlinked its
    // record. The call then restores its caller's chain, which would hide a
    // record left behind. Natively there is no chain and it stays true.
    bool chainIntact = true;
};

// Runs one turn the way a host does; nothing the turn raises passes out of
// this call.
Outcome CallOrgRun(OrgRunFn run, IOrganism* organism);

// What a host's exception filter runs: the failure as it arrives on the
// search pass, before the host takes it and unwinds the turn. On Windows it
// is called once for every structured exception that reaches the call, on
// the thread and stack that raised it. A C++ exception offers a host no
// search pass of its own, so natively the filter is never called.
using Filter = std::function<void(const Failure& failure)>;
Outcome CallOrgRun(OrgRunFn run, IOrganism* organism, const Filter& filter);

#if defined(_WIN32)
// The head of the calling thread's chain of exception registration records
// (fs:[0]), for hosts that check or restore it around a call of their own.
// The records are the system's EXCEPTION_REGISTRATION_RECORD.
::_EXCEPTION_REGISTRATION_RECORD* ChainHead();
void SetChainHead(::_EXCEPTION_REGISTRATION_RECORD* head);
#endif

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_CALL_ORG_RUN_H
