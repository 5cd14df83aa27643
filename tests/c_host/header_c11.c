/* The interface header as C11 sees it, with its layout assertions. */
#include "OrgInterface.h"

OrgRunFn torvasin_header_c11_check;
