// The library of the plug-in that imports from a DLL of its own.
#include "OrgInterface.h"

extern "C" ORG_EXPORT int RuleHelper() { return 1; }
