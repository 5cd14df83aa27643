#include "Behaviour.h"

namespace torvasin {

// Four tests, each reading the target cell and then the position afresh, so
// that a step taken by one test shows in the next.
void SteerToTarget(IOrganism& organism) {
    std::int32_t target = organism.GetMemory(kCellTargetX);
    std::int32_t own = organism.GetX();
    if (target > own) organism.Move(kOrgRaiseX, 1);

    target = organism.GetMemory(kCellTargetX);
    own = organism.GetX();
    if (target < own) organism.Move(kOrgLowerX, 1);

    target = organism.GetMemory(kCellTargetY);
    own = organism.GetY();
    if (target > own) organism.Move(kOrgRaiseY, 1);

    target = organism.GetMemory(kCellTargetY);
    own = organism.GetY();
    if (target < own) organism.Move(kOrgLowerY, 1);
}

}  // namespace torvasin
