// This plug-in's traces compared: the one comparer of an expected trace with
// the one a host recorded, and where a trace shows the random fallback,
// which knows the memory cells this behaviour keeps its target in.
//
// The folder, the instruments that the tests, the fuzz host and the
// benchmarks share: TraceComparison (this file), Image (the PE32 and ELF64
// reader) and HeapCount (the counting operator new, native only).
#ifndef TORVASIN_SUPPORT_TRACE_COMPARISON_H
#define TORVASIN_SUPPORT_TRACE_COMPARISON_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Calls.h"

namespace torvasin::support {

using host::Call;
using host::Trace;

// The cells of the random fallback: it reads the best level it saw from
// cell 10 and, when that is low, stores a random target in cells 7 and 8.
inline constexpr std::int32_t kCellTargetX = 7;
inline constexpr std::int32_t kCellTargetY = 8;
inline constexpr std::int32_t kCellBestLevel = 10;

// The indices of the random fallback's writes, in order: each
// SetMemory(7, value) right after a GetMemory(10), and the SetMemory(8,
// value) right after it. Nowhere else does a read of cell 10 lead straight
// to a write of cell 7.
std::vector<std::size_t> RandomTargetWrites(const Trace& trace);

struct CompareOptions {
    // Leave out the values the random fallback stores (see
    // RandomTargetWrites); the slot and the cell of each write still count.
    bool ignoreRandomTargets = false;
};

// The first index at which two traces differ, or their common size when one
// is the start of the other.
std::size_t FirstDifference(const Trace& expected, const Trace& got, CompareOptions options = {});

// Empty when the traces agree call for call, in number too. Otherwise, as a
// sequence check reports it: the context, the index of the first
// difference, the call expected and the call made ("no further call" past
// the end of either), both sizes, and the whole trace that was made.
std::string TraceDifference(const Trace& expected, const Trace& got, std::string_view context = {},
                            CompareOptions options = {});

}  // namespace torvasin::support

#endif  // TORVASIN_SUPPORT_TRACE_COMPARISON_H
