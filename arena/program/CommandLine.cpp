/*
 * Gives the arena's programs one strict reading of numbers and one way to end a parse. The
 * validators check and rewrite option texts through WholeNumber, so a value is refused or accepted
 * alike wherever it is given. Parse runs CLI11 and turns its exceptions into a printed text and an
 * exit status, or into nullopt when the program should continue.
 */
#include "program/CommandLine.h"

#include <algorithm>

namespace torvasin::arena {

const char* Version() { return TORVASIN_VERSION; }

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With value 1844674407370955161, digit 5
        // gives exactly UINT64_MAX and passes, while digit 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

CLI::Validator WholeNumberFrom(std::uint64_t low, std::uint64_t high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    // Captures by value, because the validator is used long after this call has returned.
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            const std::optional<std::uint64_t> value = WholeNumber(text);
            if (!value || *value < low || *value > high) {
                return "'" + text + "' is not a whole number from " + range;
            }
            text = std::to_string(*value);  // no leading zero that reads as octal
            return {};
        },
        "from " + range, "WHOLE");
}

std::vector<std::uint64_t> WholeNumberList(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    for (std::size_t start = 0;;) {
        // Without a further comma find gives npos, which min turns into the end of the text.
        // "1000,10000" is cut at 4 and then at 10, its size, which ends the loop.
        const std::size_t end = std::min(text.find(',', start), text.size());
        // The 0 stands in only for an item that is no number, which a checked list cannot hold; an
        // empty text gives a single 0.
        numbers.push_back(WholeNumber(text.substr(start, end - start)).value_or(0));
        if (end == text.size()) return numbers;
        start = end + 1;
    }
}

CLI::Validator WholeNumberListFrom(std::uint64_t low, std::uint64_t high) {
    const CLI::Validator each = WholeNumberFrom(low, high);
    return CLI::Validator(
        [each](std::string& text) -> std::string {
            for (std::size_t start = 0;;) {
                const std::size_t end = std::min(text.find(',', start), text.size());
                // A copy, so the rewriting done by each does not reach text, which keeps its
                // leading zeros. "7," leaves an empty last item, which is refused.
                std::string item = text.substr(start, end - start);
                const std::string error = each(item);
                if (!error.empty()) return error;
                if (end == text.size()) return {};
                start = end + 1;
            }
        },
        "from " + std::to_string(low) + " to " + std::to_string(high), "LIST");
}

CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](std::string& text) -> std::string { return text.empty() ? "the value is empty" : ""; },
        "", "NOT EMPTY");
}

namespace {

// "--html is given twice ('a.html' and 'b.html'); give it once" for the first
// option that takes one value and was given more often; empty when none was.
std::string GivenTooOften(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        // Passes over options that may take several values, for which a repeat is no mistake.
        if (option->get_items_expected_max() != 1 || option->count() < 2) continue;
        const std::vector<std::string>& values = option->results();
        std::string text =
            option->get_name() + " is given " +
            (values.size() == 2 ? std::string("twice") : std::to_string(values.size()) + " times") +
            " (";
        // Three values read "'a', 'b' and 'c'": the last is joined by "and", those between by a
        // comma.
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += (i == 0                   ? ""
                     : i + 1 == values.size() ? " and "
                                              : ", ") +
                    ("'" + values[i] + "'");
        }
        return text + "); give it once";
    }
    return {};
}

}  // namespace

std::optional<int> Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err) {
    // CallForHelp and CallForVersion derive from ParseError, so their handlers must come before
    // the general one or both would end as bad input.
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        out << app.help()
            << "Guides: docs/arena.md and the others in docs/, in the source tree and in the "
               "release\n";
        return kExitSuccess;
    } catch (const CLI::CallForVersion&) {
        out << app.get_name() << ' ' << Version() << '\n';
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        // A repeated option is named with its values in place of CLI11's own message, whichever
        // parse error was thrown.
        const std::string repeated = GivenTooOften(app);
        err << app.get_name() << ": " << OneLine(repeated.empty() ? error.what() : repeated)
            << '\n';
        return kExitBadInput;
    }
}

}  // namespace torvasin::arena
