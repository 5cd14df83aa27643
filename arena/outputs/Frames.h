// The recorded ticks of a run as the page decodes them: each organism's
// values in columns, and the coded stream of bytes that carries them, made
// a tick at a time so that a page can be fed its frames as they are played.
//
// A frame, once decoded, is one column after another (FrameColumns(), in
// that order), each an organism's value after another, little-endian over
// the column's bytes (signed ones in two's complement); the organisms'
// kinds come once, a byte each, before the first frame.
//
// The coded stream is the kinds, then for each recorded tick, for each
// column in order: a byte w, then w planes of a byte per organism. Plane p
// holds byte p of each organism's zigzag-coded difference (0, -1, 1, -2 ...
// as 0, 1, 2, 3 ...) between its value and the value predicted for it,
// taken modulo the column's width; w is the fewest bytes that hold every
// organism's coded difference, 0 when none changed. The prediction is the
// organism's value in the last recorded tick (0 before the first), except
// in a column that names another (FrameColumn::from), the state at the
// start of the turn: there, for an organism that took a turn in this tick
// (its "played" value is not 0), it is this tick's value of the named
// column, which comes earlier, and for one that took none, 0.
// Most values change little from one recorded tick to the next, and many
// columns not at all, so the stream is far smaller than the frames and
// quick to compress.
#ifndef TORVASIN_ARENA_FRAMES_H
#define TORVASIN_ARENA_FRAMES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "world/World.h"

namespace torvasin::arena {

// A column as the page's data names it.
struct FrameColumn {
    std::string name;
    int bytes;
    bool isSigned;
    std::string from;  // the column that predicts it in a played turn, or ""
};
const std::vector<FrameColumn>& FrameColumns();

namespace viewer {
// The bytes a decoded frame holds for each organism.
std::size_t FrameBytesPerOrganism();
// Appends one recorded tick, decoded (as above), to frames: for a reader
// that takes each tick on its own rather than the coded stream. starts is
// as FrameEncoder::Add takes it.
void AppendFrame(std::vector<std::uint8_t>& frames, const World& world, std::int64_t tick,
                 const std::vector<TurnStart>* starts);
}  // namespace viewer

// Where the coded bytes go, a piece at a time.
using FrameSink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

class FrameEncoder {
public:
    // For the organisms of this world (their number does not change).
    explicit FrameEncoder(const World& world);

    // The start of the stream: the organisms' kinds.
    void Start(const World& world, const FrameSink& sink) const;
    // One recorded tick, coded against the last one given here: the world
    // at the end of the tick and each organism's state at the start of its
    // last turn (by index; none when not kept).
    void Add(std::int64_t tick, const World& world, const std::vector<TurnStart>* starts,
             const FrameSink& sink);

private:
    std::size_t organisms_;
    std::vector<std::uint8_t> last_;     // the last recorded tick, decoded
    std::vector<std::uint32_t> values_;  // one column's values in this tick
    std::vector<std::uint8_t> planes_;   // its coded planes
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_FRAMES_H
