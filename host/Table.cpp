/*
 * Names the refused slot on stderr, then aborts, so control never returns.
 */
#include "Table.h"

namespace torvasin::host {

void AbortOnUnexpectedCall(int slot) {
    std::fprintf(stderr, "host: unexpected call of %s (slot %d): the plug-in never calls it\n",
                 SlotName(slot), slot);
    std::abort();
}

}  // namespace torvasin::host
