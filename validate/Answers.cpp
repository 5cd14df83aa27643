/*
 * Produces the words and texts that a plug-in gets back from host calls. World works them out from
 * the slot, the arguments, its turn and id, and the memory that Act stores, so the same state
 * gives the same answer. RandomAnswers draws from a counter run through Mix, so its answers depend
 * on the seed and on the order of the calls. Extremes picks from short tables by variant, slot and
 * arguments. LongNames replaces the texts alone and keeps World's numbers and memory.
 */
#include "Answers.h"

#include <climits>

#include "Slots.h"

namespace torvasin::validate {

// Each step can be undone (a xor-shift, or a product with an odd number), so different inputs give
// different outputs. The addition comes first because zero would otherwise stay zero through the
// other steps.
std::uint64_t Mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

namespace {

// Around the inline sizes of std::string (15 in libstdc++, 22 in libc++)
// and the allocators' size classes and pages.
constexpr std::uint32_t kNameLengths[] = {1,   5,   7,   8,   14,   15,   16,   17, 21,  22,
                                          23,  24,  31,  32,  33,   63,   64,   65, 127, 128,
                                          129, 255, 256, 257, 4095, 4096, 4097, 2};

// The length must be at least 1, since the first character is overwritten. Length 5, organism 0
// and first 'A' give "Ahovc": steps of 7 through the alphabet, wrapping at 26.
std::string NameOf(std::uint32_t length, std::uint32_t organism, char first) {
    std::string text(length, ' ');
    for (std::uint32_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + organism * 3) % 26);
    text[0] = static_cast<char>(first + organism % 26);
    return text;
}

}  // namespace

std::string World::Name() const {
    return NameOf(kNameLengths[(turn + id) % std::size(kNameLengths)], id, 'A');
}

std::string World::RivalName() const {
    // The offset of 11 keeps the rival's length different from the organism's own: at turn 0,
    // organism 0 has 1 character and its rival 24.
    return NameOf(kNameLengths[(turn + id + 11) % std::size(kNameLengths)], id + 1, 'A');
}

std::uint32_t World::Number(int slot, const std::int32_t (&args)[3]) {
    // Only the low byte counts: 60 becomes 0xA5C3003C, so code that reads the whole word gets a
    // wildly wrong level.
    const auto garbage = [](std::uint32_t byte) { return 0xA5C30000u | (byte & 0xFFu); };
    switch (slot) {
        case kSlotAddRef:
        case kSlotRelease:
            return refResult;
        case kSlotGaugeA:
            return garbage(60);
        case kSlotGaugeB:
            return garbage(30 + turn % 40);
        case kSlotGaugeC:
            return garbage(70 - turn % 30);
        case kSlotGetX:
            // The turn is made signed before the subtraction, so organism 0 runs from -3 to 3;
            // organism 1 runs from -40 to -34.
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(turn % 7) - 3 -
                                              static_cast<std::int32_t>(id) * 37);
        case kSlotGetY: {
            static constexpr std::int32_t kYs[] = {2, -1, 3, -2, 1};
            return static_cast<std::uint32_t>(kYs[turn % 5] + static_cast<std::int32_t>(id) * 41);
        }
        case kSlotGetMark:
            return turn % 2;
        case kSlotGetMemory: {
            // Looking up with find leaves the map unchanged; a cell never stored reads as 0.
            const auto at = memory_.find(args[0]);
            return static_cast<std::uint32_t>(at == memory_.end() ? 0 : at->second);
        }
        case kSlotGetCellLevel:
            return garbage(static_cast<std::uint32_t>(args[0] * 3 + args[1] * 5) + turn % 11);
        default:
            return 0;
    }
}

std::optional<std::string> World::Text(int slot, const std::int32_t (&args)[3]) {
    if (slot == kSlotGetName) return Name();
    if (args[0] == 0 && args[1] == 0) return Name();
    if (args[0] == 1 && args[1] == 0) return RivalName();
    // An empty string and no string are different answers: this cell has the first on turns 0, 3,
    // 6 and so on, and the second otherwise.
    if (args[0] == -1 && args[1] == 1 && turn % 3 == 0) return std::string();
    return std::nullopt;
}

void World::Act(int slot, const std::int32_t (&args)[3]) {
    if (slot == kSlotSetMemory) memory_[args[0]] = args[1];
}

std::uint32_t RandomAnswers::Number(int slot, const std::int32_t (&)[3]) {
    // The low bits choose the kind of answer and the high half its value, so the two don't
    // overlap.
    const std::uint64_t draw = Next();
    const auto word = static_cast<std::uint32_t>(draw >> 32);
    switch (draw & 3) {
        case 0:  // small
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(word % 301) - 20);
        case 1:  // a byte with garbage above it
            return host::Slot(slot).result == host::Result::kByte ? word : word % 256;
        default:
            return word;
    }
}

std::optional<std::string> RandomAnswers::Text(int, const std::int32_t (&)[3]) {
    const std::uint64_t draw = Next();
    switch (draw % 10) {
        case 0:
        case 1:
        case 2:
            return std::nullopt;
        case 3:
            return std::string();
        case 4:
            return std::string("Probe");
        default: {
            std::string text(static_cast<std::size_t>((draw >> 8) % 41), ' ');
            // Bytes run from 1 to 255, so no zero ends the text early. Each character takes a draw
            // of its own, so the text's length shifts all later answers.
            for (char& c : text) c = static_cast<char>(1 + Next() % 255);
            return text;
        }
    }
}

std::uint32_t Extremes::Number(int slot, const std::int32_t (&)[3]) {
    static const std::int32_t kInts[] = {INT_MIN, INT_MAX, 0, -1, 1, INT_MIN + 1, INT_MAX - 1};
    static const std::uint32_t kBytes[] = {0, 0xFF, 0xFFFFFFFFu, 0xFFFFFF00u, 0x80, 0x7F, 0x100};
    // v = a + 7b gives slot s the value a + b*s (mod 7): any two slots
    // that differ mod 7 meet in all 49 pairs.
    const std::size_t k = variant_ % 7 + (variant_ / 7) * static_cast<unsigned>(slot);
    switch (host::Slot(slot).result) {
        case host::Result::kByte:
            return kBytes[k % std::size(kBytes)];
        case host::Result::kWord:
            return (k % 2) != 0 ? 0xFFFFFFFFu : 0;
        default:
            return static_cast<std::uint32_t>(kInts[k % std::size(kInts)]);
    }
}

std::optional<std::string> Extremes::Text(int, const std::int32_t (&args)[3]) {
    // Adding 4 keeps the sum at 0 or above for offsets from -1 to 1. Four variants in a row take a
    // cell through all four kinds of text.
    switch ((variant_ + static_cast<unsigned>(args[0] + 3 * args[1] + 4)) % 4) {
        case 0:
            return std::nullopt;
        case 1:
            return std::string();
        case 2:
            return std::string(255, '\xFF');
        default:
            return std::string(1, '\x01');
    }
}

std::optional<std::string> LongNames::Text(int slot, const std::int32_t (&args)[3]) {
    // Occupants off the origin whose offsets add up to an even number stay World's, so (1, 1) is
    // still null while (1, 0) gets the long name.
    if (slot == kSlotGetCellOccupant && (args[0] != 0 || args[1] != 0) &&
        (args[0] + args[1]) % 2 == 0) {
        return World::Text(slot, args);
    }
    if (length_ < 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(length_), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(1 + i % 255);
    return text;
}

}  // namespace torvasin::validate
