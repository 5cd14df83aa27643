#include "OrganismTable.h"

namespace torvasin::arena {

// Out of line, so that the slots stay small where no monitor watches.
void OrganismTable::Before(const host::Call& call) { monitor_->Before(*this, call); }

void OrganismTable::After(const host::Call& call, std::uint32_t word, const char* text) {
    monitor_->After(*this, call, host::Answer::Of(word, text));
}

}  // namespace torvasin::arena
