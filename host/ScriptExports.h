// The exports of the Python plug-in (TorvasinPython.so) beyond the usual two,
// through which a host hands it an organism written in Python (Library.h).
#ifndef TORVASIN_HOST_SCRIPT_EXPORTS_H
#define TORVASIN_HOST_SCRIPT_EXPORTS_H

#include <cstddef>

#include "OrgInterface.h"

extern "C" {
// Compiles and runs the script at path (its imports load with it) and makes
// its organism; returns that organism's turn, or null with the reason (the
// Python error's last line) in error, zero-terminated within size bytes.
typedef OrgRunFn (*OrgScriptLoadFn)(const char* path, char* error, std::size_t size);
// Forgets the organism of a turn OrgScriptLoad returned; a later load of the
// same script starts it afresh.
typedef void (*OrgScriptUnloadFn)(OrgRunFn run);
}

inline constexpr const char* kOrgScriptLoad = "OrgScriptLoad";
inline constexpr const char* kOrgScriptUnload = "OrgScriptUnload";

#endif  // TORVASIN_HOST_SCRIPT_EXPORTS_H
