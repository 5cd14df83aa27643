// What the arena's programs share on the command line: one grammar for
// numbers, non-empty values, the version, and how a parse error is told.
#ifndef TORVASIN_ARENA_COMMAND_LINE_H
#define TORVASIN_ARENA_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "SystemError.h"

namespace torvasin::arena {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadInput = 2;
inline constexpr int kExitInterrupted = 130;

// The project's version, the same in every program and on every platform.
const char* Version();

// A whole number in decimal: digits only, leading zeros allowed (and still
// decimal), no sign, no spaces; nullopt when the text is not one or does
// not fit in 64 bits.
std::optional<std::uint64_t> WholeNumber(std::string_view text);

// The CLI11 transform for a number option from low to high: it refuses
// anything else with "'08x' is not a whole number from 1 to 10000" (CLI11
// puts the option's name before it) and hands the number on in the one
// form CLI11 reads as decimal.
CLI::Validator WholeNumberFrom(std::uint64_t low, std::uint64_t high);

// The same for a list separated by commas ("1000,10000"): each item must be
// such a number, and an empty item is refused like any malformed one.
CLI::Validator WholeNumberListFrom(std::uint64_t low, std::uint64_t high);
// The numbers of a list that WholeNumberListFrom accepted.
std::vector<std::uint64_t> WholeNumberList(std::string_view text);

// Registers a number option from low to high (WholeNumberFrom), its
// default shown in the help.
template <typename Number>
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, Number& value,
                             const std::string& help, std::uint64_t low, std::uint64_t high) {
    return app.add_option(name, value, help)
        ->transform(WholeNumberFrom(low, high))
        ->capture_default_str();
}

// The CLI11 check that refuses an empty value.
CLI::Validator NotEmpty();

// Registers an option (or, for a NAME without dashes, an argument) whose
// value is shown in the help as TYPE ("FILE", "NAME=PATH") and refused when
// empty.
template <typename Value>
CLI::Option* AddValueOption(CLI::App& app, const std::string& name, Value& value,
                            const std::string& help, const std::string& type) {
    return app.add_option(name, value, help)->type_name(type)->check(NotEmpty());
}

// Error texts on one line, as the host kit writes them.
using host::OneLine;

// Parses the command line. Help and --version are written to out (returns
// 0), a parse error as one line on err (returns kExitBadInput); nullopt
// when the program goes on.
std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_COMMAND_LINE_H
