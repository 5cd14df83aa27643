/*
 * Reads the organisms' state out of a world into columns of bytes, in two forms: plain frames
 * appended whole to a buffer, and a coded stream of differences passed to a sink. One table drives
 * both, holding each column's name, width and predictor beside the function that reads its value,
 * so the offsets, the frame size and the published column list all follow from it. The encoder
 * keeps the last tick's decoded values and overwrites them while coding the next, so ticks must be
 * added in the order they are to be decoded. Plain frames keep nothing between calls.
 */
#include "outputs/Frames.h"

#include <stdexcept>

#include "outputs/Palette.h"

namespace torvasin::arena {
namespace {

// What a recorded tick reads an organism's values from: the world, its
// state at the end of the tick, and its state at the start of its turn in
// that tick (null when it took none).
struct Sample {
    const World& world;
    const OrganismState& o;
    const TurnStart* start;
};

// A column and how to read its value (of argument, for the memory cells).
struct Column {
    FrameColumn named;
    // A plain function pointer, to which only lambdas without captures convert; a reader that
    // needs a parameter, such as the memory cell's number, gets it through argument.
    std::int64_t (*value)(const Sample& s, int argument);
    int argument = 0;
};
using Of = std::int64_t (*)(const Sample& s, int argument);
// The order here is the order of the columns in a frame and in the stream. A column that names a
// predictor must follow it, which ColumnLayout checks, and must also follow played, whose values
// for this tick Add reads when it codes such a column.
std::vector<Column> MakeColumns() {
    std::vector<Column> columns = {
        {{"x", 2, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.x; }},
        {{"y", 2, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.y; }},
        {{"red", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return DotColour(s.o).red; }},
        {{"green", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return DotColour(s.o).green; }},
        {{"blue", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return DotColour(s.o).blue; }},
        {{"coloured", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return s.o.coloured ? 1 : 0; }},
        {{"glow", 1, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.glow; }},
        {{"putB", 4, true, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.size; }},
        {{"alive", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return s.o.alive ? 1 : 0; }},
        {{"health", 1, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.health; }},
        {{"energy", 1, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.energy; }},
        {{"charge", 1, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.charge; }},
        {{"level", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return s.world.Level(s.o.x, s.o.y); }},
        {{"shield", 1, false, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.shield; }},
        {{"mark", 4, true, ""}, [](const Sample& s, int) -> std::int64_t { return s.o.mark; }},
        // As its turn in the tick started (the trace's first line); zero
        // when it took none.
        {{"played", 1, false, ""},
         [](const Sample& s, int) -> std::int64_t { return s.start != nullptr ? 1 : 0; }},
        {{"startX", 2, false, "x"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->x : 0; }},
        {{"startY", 2, false, "y"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->y : 0; }},
        {{"startHealth", 1, false, "health"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->health : 0; }},
        {{"startEnergy", 1, false, "energy"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->energy : 0; }},
        {{"startCharge", 1, false, "charge"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->charge : 0; }},
        {{"startMark", 4, true, "mark"},
         [](const Sample& s, int) -> std::int64_t { return s.start ? s.start->mark : 0; }},
    };
    for (int cell = 0; cell < kMemoryCells; ++cell) {
        const Of memory = [](const Sample& s, int i) -> std::int64_t {
            return s.o.memory[static_cast<std::size_t>(i)];
        };
        columns.push_back({{"memory" + std::to_string(cell), 4, true, ""}, memory, cell});
    }
    return columns;
}
const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = MakeColumns();
    return columns;
}

// Where each column starts in a frame, in bytes per organism (the column
// of a frame of n organisms starts at n times that).
struct Layout {
    // x and y take 2 bytes each, so red starts at 4; in a frame of 10 organisms its values begin
    // at byte 40.
    std::vector<std::size_t> start;
    std::vector<int> from;  // the predicting column's number, or -1
    std::size_t played = 0;
};
const Layout& ColumnLayout() {
    static const Layout layout = [] {
        Layout made;
        std::size_t at = 0;
        for (const Column& column : Columns()) {
            made.start.push_back(at);
            if (column.named.name == "played") made.played = at;
            int from = -1;
            // This column's own start is pushed already, so the bound stops short of it and only
            // earlier columns can match. An empty from matches no name and leaves -1.
            for (std::size_t c = 0; c < made.start.size() - 1; ++c) {
                if (Columns()[c].named.name == column.named.from) from = static_cast<int>(c);
            }
            // The page predicts from the column named: it must come first.
            if (!column.named.from.empty() && from < 0) {
                throw std::logic_error("frame column " + column.named.name +
                                       " is coded from a column that is not before it");
            }
            made.from.push_back(from);
            at += static_cast<std::size_t>(column.named.bytes);
        }
        return made;
    }();
    return layout;
}

// Organism i's value in a column at the end of the tick, in two's
// complement for the signed ones (the low bytes are the column's).
std::uint32_t ValueOf(const Column& column, const World& world, std::size_t i, std::int64_t tick,
                      const std::vector<TurnStart>* starts) {
    // The entry kept for an organism may be from an earlier tick. Unless its tick is this one, the
    // organism counts as having taken no turn, and its start columns read 0.
    const TurnStart* turn = starts != nullptr && i < starts->size() && (*starts)[i].tick == tick
                                ? &(*starts)[i]
                                : nullptr;
    return static_cast<std::uint32_t>(
        column.value(Sample{world, world.At(i), turn}, column.argument));
}

// The sign is not extended, even for signed columns; Zigzag drops the bits above the column's
// width, so the differences come out the same.
std::uint32_t Read(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int b = bytes - 1; b >= 0; --b) value = value << 8 | at[b];
    return value;
}
void Store(std::uint8_t* at, int bytes, std::uint32_t value) {
    for (int b = 0; b < bytes; ++b) at[b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// The difference value - predicted over the column's bytes, zigzag-coded:
// small differences of either sign become small numbers.
std::uint32_t Zigzag(std::uint32_t value, std::uint32_t predicted, int bytes) {
    const int unused = 32 - 8 * bytes;
    // Shifting up discards the bits above the column's width, and shifting back down copies the
    // sign. In one byte, 200 predicted as 10 differs by 190, which reads as -66 and is coded as
    // 131.
    const auto difference = static_cast<std::int32_t>((value - predicted) << unused) >> unused;
    // Four bytes are a case of their own because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    return ((static_cast<std::uint32_t>(difference) << 1) ^
            static_cast<std::uint32_t>(difference >> 31)) &
           mask;
}

}  // namespace

const std::vector<FrameColumn>& FrameColumns() {
    static const std::vector<FrameColumn> named = [] {
        std::vector<FrameColumn> made;
        for (const Column& column : Columns()) made.push_back(column.named);
        return made;
    }();
    return named;
}

std::size_t viewer::FrameBytesPerOrganism() {
    std::size_t bytes = 0;
    for (const Column& column : Columns()) bytes += static_cast<std::size_t>(column.named.bytes);
    return bytes;
}

void viewer::AppendFrame(std::vector<std::uint8_t>& frames, const World& world, std::int64_t tick,
                         const std::vector<TurnStart>* starts) {
    const std::size_t n = world.Count();
    // An offset, not a pointer, since resize may move the buffer. Frames already there are kept,
    // and the loops below fill exactly the bytes added.
    std::size_t at = frames.size();
    frames.resize(at + n * FrameBytesPerOrganism());
    for (const Column& column : Columns()) {
        for (std::size_t i = 0; i < n; ++i) {
            Store(frames.data() + at, column.named.bytes, ValueOf(column, world, i, tick, starts));
            at += static_cast<std::size_t>(column.named.bytes);
        }
    }
}

// last_ starts as zeros, the prediction for the first tick. planes_ has room for four planes, the
// width of the widest column. organisms_ must stay declared first, as the other sizes are computed
// from it.
FrameEncoder::FrameEncoder(const World& world)
    : organisms_(world.Count()),
      last_(organisms_ * viewer::FrameBytesPerOrganism()),
      values_(organisms_),
      planes_(organisms_ * 4) {}

// The bytes handed over last only for the call, so the sink must use or copy them before it
// returns. The same holds in Add, which reuses its buffers for the next column.
void FrameEncoder::Start(const World& world, const FrameSink& sink) const {
    std::vector<std::uint8_t> kinds(organisms_);
    for (std::size_t i = 0; i < organisms_; ++i) {
        kinds[i] = static_cast<std::uint8_t>(world.At(i).kind);
    }
    sink(kinds.data(), kinds.size());
}

// Each column takes one pass that replaces the last values and keeps the coded differences, then a
// pass for each byte plane needed. The world must hold the same organisms at the same indices as
// before, since each is predicted from its own slot.
void FrameEncoder::Add(std::int64_t tick, const World& world, const std::vector<TurnStart>* starts,
                       const FrameSink& sink) {
    const std::size_t n = organisms_;
    const Layout& layout = ColumnLayout();
    // This points into last_ itself, so once the played column has been coded it shows this tick's
    // values.
    const std::uint8_t* played = last_.data() + layout.played * n;
    for (std::size_t c = 0; c < Columns().size(); ++c) {
        const Column& column = Columns()[c];
        const int bytes = column.named.bytes;
        std::uint8_t* own = last_.data() + layout.start[c] * n;
        const int from = layout.from[c];
        // The predicting column holds this tick's values already: it comes
        // first.
        const std::uint8_t* other = from < 0 ? nullptr : last_.data() + layout.start[from] * n;
        const int otherBytes = from < 0 ? 0 : Columns()[static_cast<std::size_t>(from)].named.bytes;
        // The OR of the coded values has its top bit where the largest of them has, so its byte
        // count fits them all.
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t value = ValueOf(column, world, i, tick, starts);
            std::uint8_t* at = own + i * static_cast<std::size_t>(bytes);
            std::uint32_t predicted = 0;
            if (other == nullptr) {
                // This has to be read before the Store below overwrites the slot.
                predicted = Read(at, bytes);
            } else if (played[i] != 0) {
                // A startX of 39 with x now 40 gives -1, coded as 1. For an organism without a
                // turn, prediction and value are both 0, so nothing of an older turn enters.
                predicted = Read(other + i * static_cast<std::size_t>(otherBytes), otherBytes);
            }
            Store(at, bytes, value);
            values_[i] = Zigzag(value, predicted, bytes);
            any |= values_[i];
        }
        // If any is 0x0130 the width ends at 2, and if it is 0, at 0. Testing against bytes first
        // keeps a 4-byte column from shifting by 32.
        std::uint8_t width = 0;
        while (width < bytes && (any >> (8 * width)) != 0) ++width;
        // A coded value of 300 (0x012C) puts 0x2C in plane 0 and 0x01 in plane 1. The planes lie
        // end to end, so a single sink call sends them.
        for (int plane = 0; plane < width; ++plane) {
            std::uint8_t* to = planes_.data() + static_cast<std::size_t>(plane) * n;
            for (std::size_t i = 0; i < n; ++i) {
                to[i] = static_cast<std::uint8_t>(values_[i] >> (8 * plane));
            }
        }
        sink(&width, 1);
        // When every difference is 0, the width byte is all the column adds to the stream.
        if (width != 0) sink(planes_.data(), static_cast<std::size_t>(width) * n);
    }
}

}  // namespace torvasin::arena
