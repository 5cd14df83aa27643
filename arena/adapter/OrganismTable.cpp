#include "adapter/OrganismTable.h"

namespace torvasin::arena {

// Out of line: the answer is made only for a watched call.
void WatchedTable::Leave(const host::Call& call, std::uint32_t word, const char* text) {
    monitor_->After(*this, call, host::Answer::Of(word, text));
}

}  // namespace torvasin::arena
