// One host call as a turn made it.
#ifndef TORVASIN_BENCH_RECORDED_CALL_H
#define TORVASIN_BENCH_RECORDED_CALL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvasin::bench {

// The slot, the arguments (unused ones 0) and, for the two name slots, the
// length of the name answered.
struct RecordedCall {
    std::int32_t slot = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    std::size_t nameLength = 0;

    friend bool operator==(const RecordedCall&, const RecordedCall&) = default;
};

using CallSequence = std::vector<RecordedCall>;

// Equal calls, except the values stored in the target cells 7 and 8, which
// follow the random draws and so differ from turn to turn.
bool SameCalls(const CallSequence& a, const CallSequence& b);

// The first index where a and b differ by SameCalls, or the shorter size.
std::size_t FirstDifference(const CallSequence& a, const CallSequence& b);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_RECORDED_CALL_H
