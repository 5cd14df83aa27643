// The checks' table: each group's own table (checks/*.cpp), joined in the
// order of their levels, a group's checks in the order of its table.
#include "Checks.h"

#include <algorithm>
#include <vector>

#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Adding a group is a line here and a file of its checks.
std::span<const Check> (*const kGroups[])() = {
    LibraryChecks, AbiChecks,       InterfaceChecks, RobustChecks,  DeterminismChecks,
    FuzzChecks,    ResourcesChecks, ThreadsChecks,   ProcessChecks, SandboxChecks,
};

const std::vector<Check>& Joined() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        for (const auto group : kGroups) {
            const std::span<const Check> own = group();
            all.insert(all.end(), own.begin(), own.end());
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Check& a, const Check& b) { return a.level < b.level; });
        return all;
    }();
    return checks;
}

}  // namespace

std::span<const Check> AllChecks() { return Joined(); }

const Check* FindCheck(const std::string& name) {
    for (const Check& check : Joined()) {
        if (name == check.name) return &check;
    }
    return nullptr;
}

}  // namespace torvasin::validate
