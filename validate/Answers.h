// The answers the validator's host gives: a steady little world, seeded
// random answers, answers at the extremes of each type, and long names.
#ifndef TORVASIN_VALIDATE_ANSWERS_H
#define TORVASIN_VALIDATE_ANSWERS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Probe.h"

namespace torvasin::validate {

// A world that changes a little from turn to turn, as a host's does: the
// organism near the origin, X crossing zero and Y either side of it, a
// rival to its east, levels in a pattern, memory cells that keep what is
// stored. Its name is its own (each organism's differs, on every thread)
// and of another length each turn, every length around the sizes that
// strings keep inline or allocate at. Byte answers carry garbage above the
// byte.
class World : public Answers {
public:
    explicit World(std::uint32_t organism = 0) : id(organism) {}
    std::uint32_t id;  // which organism: its name and its place
    std::uint32_t turn = 0;
    std::uint32_t refResult = 1;  // what AddRef and Release return

    // The organism's name, and its rival's, in this turn.
    std::string Name() const;
    std::string RivalName() const;

    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override;
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override;
    void Act(int slot, const std::int32_t (&args)[3]) override;

private:
    std::map<std::int32_t, std::int32_t> memory_;
};

// splitmix64: the validator's one random source.
std::uint64_t Mix(std::uint64_t value);

class RandomAnswers : public Answers {
public:
    explicit RandomAnswers(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override;
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override;

private:
    std::uint64_t Next() { return Mix(state_++); }
    std::uint64_t state_;
};

// Variant k of the extremes: every int, byte word, mark and name at one of
// its extreme values.
class Extremes : public Answers {
public:
    explicit Extremes(unsigned variant) : variant_(variant) {}
    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override;
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override;
    // Every pair of values of every two slots (7 values, 49 variants).
    static constexpr unsigned kVariants = 49;

private:
    unsigned variant_;
};

// The world, with every name (own and occupants) of one length, made of
// bytes 1 to 255; length -1 gives null.
class LongNames : public World {
public:
    explicit LongNames(long length) : length_(length) {}
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override;

private:
    long length_;
};

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_ANSWERS_H
