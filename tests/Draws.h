// The random targets a freshly loaded module hands out, computed here from
// the generator's definition (seed := seed * 134775813 + 1, value = the top
// 8 bits of the new seed), and where a turn's trace shows them.
#ifndef TORVASIN_TESTS_DRAWS_H
#define TORVASIN_TESTS_DRAWS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Host.h"

namespace torvasin::test {

// The module's sequence from load on, one value at a time.
class DrawModel {
public:
    std::int32_t Next() {
        seed_ = seed_ * 134775813u + 1u;
        ++served_;
        return static_cast<std::int32_t>(seed_ >> 24);
    }
    std::size_t Served() const { return served_; }

private:
    std::uint32_t seed_ = 0;
    std::size_t served_ = 0;
};

// The first count values after load.
inline std::vector<std::int32_t> DrawSequence(std::size_t count) {
    DrawModel model;
    std::vector<std::int32_t> values(count);
    for (std::int32_t& value : values) value = model.Next();
    return values;
}

using support::RandomTargetWrites;

// The values those writes stored.
inline std::vector<std::int32_t> WanderValues(const Trace& trace) {
    std::vector<std::int32_t> values;
    for (const std::size_t i : RandomTargetWrites(trace)) values.push_back(trace[i].b);
    return values;
}

// The trace with its fallback writes carrying the values of the sequence
// from index first on.
inline Trace WithDraws(Trace trace, const std::vector<std::size_t>& writes,
                       const std::vector<std::int32_t>& sequence, std::size_t first) {
    for (std::size_t j = 0; j < writes.size(); ++j) trace[writes[j]].b = sequence.at(first + j);
    return trace;
}

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_DRAWS_H
