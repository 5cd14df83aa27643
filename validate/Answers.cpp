/*
 * Makes up the answers an organism gets when it calls its host, from four sources. World keeps a
 * small consistent scene that shifts with the turn and remembers what was stored, RandomAnswers
 * draws each reply from a number stream, Extremes walks through edge values, and LongNames puts a
 * name of chosen length over World's scene. Number gives a raw 32-bit result, and Text tells no
 * text (nullopt) apart from an empty one.
 */
#include "Answers.h"

#include <climits>

#include "Slots.h"

namespace torvasin::validate {

// Each step can be undone (a xor with a right shift, a multiplication by an odd constant), so
// different inputs never give the same output.
std::uint64_t Mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

std::uint32_t World::Number(int slot, const std::int32_t (&args)[3]) {
    // Sets the bits above the byte, so a caller that reads the whole word gets a wrong number: 60
    // becomes 0xA5C3003C.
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
            return 100 + turn % 7;
        case kSlotGetY:
            return 200 - turn % 5;
        case kSlotGetMark:
            return turn % 2;
        case kSlotGetMemory: {
            // Looks up without inserting: a key never set reads as 0 and leaves the map unchanged.
            const auto at = memory_.find(args[0]);
            return static_cast<std::uint32_t>(at == memory_.end() ? 0 : at->second);
        }
        case kSlotGetCellLevel:
            // A negative sum wraps and the mask keeps its low byte: cell (-1, 0) at turn 0 gives
            // -3, so level 0xFD.
            return garbage(static_cast<std::uint32_t>(args[0] * 3 + args[1] * 5) + turn % 11);
        default:
            return 0;
    }
}

std::optional<std::string> World::Text(int slot, const std::int32_t (&args)[3]) {
    if (slot == kSlotGetName) return name;
    if (args[0] == 0 && args[1] == 0) return name;
    if (args[0] == 1 && args[1] == 0) return std::string("Rival");
    if (args[0] == -1 && args[1] == 1 && turn % 3 == 0) return std::string();
    return std::nullopt;
}

void World::Act(int slot, const std::int32_t (&args)[3]) {
    if (slot == kSlotSetMemory) memory_[args[0]] = args[1];
}

std::uint32_t RandomAnswers::Number(int slot, const std::int32_t (&)[3]) {
    const std::uint64_t draw = Next();
    // The high half, so that the value does not depend on the low two bits that pick the case.
    const auto word = static_cast<std::uint32_t>(draw >> 32);
    switch (draw & 3) {
        case 0:  // small
            // Ranges from -20 to 280.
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
            // Never a zero byte, which would end the text early as a C string.
            for (char& c : text) c = static_cast<char>(1 + Next() % 255);
            return text;
        }
    }
}

std::uint32_t Extremes::Number(int slot, const std::int32_t (&)[3]) {
    static const std::int32_t kInts[] = {INT_MIN, INT_MAX, 0, -1, 1, INT_MIN + 1, INT_MAX - 1};
    static const std::uint32_t kBytes[] = {0, 0xFF, 0xFFFFFFFFu, 0xFFFFFF00u, 0x80, 0x7F, 0x100};
    const std::size_t k = variant_ + static_cast<unsigned>(slot);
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
    // The 4 keeps the sum at 0 to 8 for offsets from -1 to 1.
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
    if (slot == kSlotGetCellOccupant && (args[0] != 0 || args[1] != 0) &&
        (args[0] + args[1]) % 2 == 0) {
        return World::Text(slot, args);
    }
    // Must come before the cast, which would turn a negative length into a huge size.
    if (length_ < 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(length_), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(1 + i % 255);
    return text;
}

}  // namespace torvasin::validate
