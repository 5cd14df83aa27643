// A plug-in that does nothing in its turns and requires the interface
// version it was built with (KIT_VERSION), for the loader's version check.
#include <cstdint>

#include "OrgInterface.h"

extern "C" {
ORG_EXPORT void ORG_CALL OrgRun(IOrganism*) {}
ORG_EXPORT std::uint32_t ORG_CALL OrgRequiredVersion() { return KIT_VERSION; }
}
