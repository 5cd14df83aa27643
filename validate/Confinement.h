// The sandbox of a check's process (host/Sandbox.h), entered as far as the
// check's own work allows (Confinement, in its row of the checks' table):
// what it must open is opened before its first load, the limits and the
// filter for loading go on just before that load, and the check's filter
// once it is loaded. A call the sandbox refuses, or a limit hit, ends the
// process; its handler writes the check's failure on the board, naming the
// call and where the plug-in was: loading, unloading, or in which turn.
#ifndef TORVASIN_VALIDATE_CONFINEMENT_H
#define TORVASIN_VALIDATE_CONFINEMENT_H

#include "Checks.h"

namespace torvasin::validate {

// In a check's process, before its check runs; `off` (--no-sandbox) leaves
// the process as it is. kReadsFile goes on here and now. Without this call
// (--in-process, --reproduce) nothing is confined.
void ConfineCheck(Confinement confinement, bool off);

// Around each load and unload of the plug-in (OpenPlugin): the sandbox's
// steps, and where the plug-in is for the report of what ends it. Throws
// host::sandbox::SandboxError when the sandbox cannot be set up.
void BeforeLoading();
void AfterLoading();
void BeforeUnloading();
void AfterUnloading();

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_CONFINEMENT_H
