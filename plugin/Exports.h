// The library's two exports. On Windows the .def file exports them
// undecorated at ordinals 1 and 2; elsewhere a version script keeps every
// other symbol local.
//
// The folder: OrgRun.cpp (the frame around a turn: the reference, the name
// copies released on every way out, on Windows the exception registration
// record), OrgRequiredVersion.cpp, DllMain.cpp (the loader entry), and what
// leaves the library: Torvasin.def, Torvasin.map and the version resource.
#ifndef TORVASIN_EXPORTS_H
#define TORVASIN_EXPORTS_H

#include "OrgInterface.h"

extern "C" {
// Runs one turn of the organism. A null pointer is passed over: nothing is
// called and the call returns at once.
ORG_EXPORT void ORG_CALL OrgRun(IOrganism* organism);
// Returns kOrgInterfaceVersion; touches no state.
ORG_EXPORT uint32_t ORG_CALL OrgRequiredVersion();
}

#endif  // TORVASIN_EXPORTS_H
