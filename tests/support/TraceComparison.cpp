/*
 * Finds where two traces part and describes it. TraceDifference words what FirstDifference finds,
 * and FirstDifference asks RandomTargetWrites which positions may differ in value. Those positions
 * come from the expected trace alone, so the recorded one cannot excuse its own deviations.
 */
#include "TraceComparison.h"

#include <algorithm>
#include <sstream>

#include "Slots.h"

namespace torvasin::support {
namespace {

// The two calls agree, the stored value of a random target write aside when
// that is asked for.
bool Agree(const Call& expected, const Call& got, bool randomWrite) {
    if (!randomWrite) return expected == got;
    return expected.slot == got.slot && expected.a == got.a && expected.c == got.c;
}

}  // namespace

std::vector<std::size_t> RandomTargetWrites(const Trace& trace) {
    std::vector<std::size_t> writes;
    // A write is recognised by the call before it, so the first call can never be one.
    for (std::size_t i = 1; i < trace.size(); ++i) {
        const Call& call = trace[i];
        if (call.slot != kSlotSetMemory) continue;
        const Call& before = trace[i - 1];
        const bool afterRead = before == Call{kSlotGetMemory, kCellBestLevel};
        // Requires the call before to be an accepted write of cell 7. With GetMemory(10) at index
        // 4 and writes to cells 7 and 8 at 5 and 6, the result is {5, 6}; a write to cell 8
        // elsewhere is not taken.
        const bool afterFirst = !writes.empty() && writes.back() == i - 1 &&
                                call.a == kCellTargetY && before.slot == kSlotSetMemory &&
                                before.a == kCellTargetX;
        if ((afterRead && call.a == kCellTargetX) || afterFirst) writes.push_back(i);
    }
    return writes;
}

std::size_t FirstDifference(const Trace& expected, const Trace& got, CompareOptions options) {
    std::vector<std::size_t> random;
    if (options.ignoreRandomTargets) random = RandomTargetWrites(expected);
    const std::size_t common = std::min(expected.size(), got.size());
    std::size_t index = 0;
    for (; index < common; ++index) {
        // The binary search relies on the indices being in ascending order, as RandomTargetWrites
        // collects them.
        const bool randomWrite = std::binary_search(random.begin(), random.end(), index);
        if (!Agree(expected[index], got[index], randomWrite)) break;
    }
    return index;
}

std::string TraceDifference(const Trace& expected, const Trace& got, std::string_view context,
                            CompareOptions options) {
    const std::size_t index = FirstDifference(expected, got, options);
    // Both sizes must match: if 5 expected calls are followed by 2 more, the index is 5 and the
    // extra call is reported against "no further call".
    if (index == expected.size() && index == got.size()) return {};

    std::ostringstream out;
    if (!context.empty()) out << context << ": ";
    out << "call " << index << ": expected "
        << (index < expected.size() ? Describe(expected[index]) : "no further call") << ", got "
        << (index < got.size() ? Describe(got[index]) : "no further call") << " ("
        << expected.size() << " calls expected, " << got.size() << " made)\n"
        << "made:\n"
        << Describe(got);
    return out.str();
}

}  // namespace torvasin::support
