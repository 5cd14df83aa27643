/*
 * Hands the host the interface version without needing an organism.
 */
#include "Exports.h"

extern "C" std::uint32_t ORG_CALL OrgRequiredVersion() { return kOrgInterfaceVersion; }
