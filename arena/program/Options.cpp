#include "Options.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "CommandLine.h"
#include "Library.h"
#include "Memory.h"
#include "Stats.h"
#include "Viewer.h"

namespace torvasin::arena {
namespace {

// "3:17" or "3:17:40": count whole numbers from 1, separated by colons.
std::optional<std::vector<std::uint64_t>> TurnNumbers(const std::string& text, std::size_t count) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (std::size_t end = 0; end != text.size(); start = end + 1) {
        end = std::min(text.find(':', start), text.size());
        const std::optional<std::uint64_t> number =
            WholeNumber(std::string_view(text).substr(start, end - start));
        if (!number || *number == 0) return std::nullopt;
        numbers.push_back(*number);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

CLI::Validator TurnForm(std::size_t count, const std::string& form) {
    return CLI::Validator(
        [count, form](std::string& text) -> std::string {
            if (TurnNumbers(text, count)) return {};
            return "expected " + form + ", numbers from 1, got '" + text + "'";
        },
        "", form);
}

TurnId CheckTurn(const std::string& option, const std::vector<std::uint64_t>& numbers,
                 const Options& options, const std::string& text) {
    const std::uint64_t organisms = static_cast<std::uint64_t>(options.world.kinds) *
                                    static_cast<std::uint64_t>(options.world.perKind);
    if (numbers[0] > static_cast<std::uint64_t>(options.ticks)) {
        throw BadInput(option + ": tick " + std::to_string(numbers[0]) + " in '" + text +
                       "' is beyond the last tick, " + std::to_string(options.ticks));
    }
    if (numbers[1] > organisms) {
        throw BadInput(option + ": organism " + std::to_string(numbers[1]) + " in '" + text +
                       "' is beyond the last organism, " + std::to_string(organisms));
    }
    return {static_cast<std::int64_t>(numbers[0]), static_cast<std::size_t>(numbers[1] - 1)};
}

}  // namespace

void AddOptions(CLI::App& app, Options& options, TurnTexts& turns) {
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--width", options.world.width, "Grid width in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--height", options.world.height, "Grid height in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--kinds", options.world.kinds,
                   "Kinds of organism (Amber, Cobalt, Jade, Crimson)")
        ->transform(WholeNumberFrom(kMinKinds, kMaxKinds))
        ->capture_default_str();
    app.add_option("--organisms", options.world.perKind, "Organisms per kind")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--ticks", options.ticks, "Ticks to run")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--seed", options.world.seed, "Seed of the levels and the organisms")
        ->transform(WholeNumberFrom(0, UINT64_MAX))
        ->capture_default_str();
    app.add_option(
           "--plugin", options.plugin,
           "Plug-in library (default: " + host::BesideProgram(host::LibraryFile("Torvasin")) + ")")
        ->check(NotEmpty());
    app.add_option("--svg", options.svg, "Picture of the run")
        ->check(NotEmpty())
        ->each([&options](const std::string&) { options.svgNamed = true; })
        ->capture_default_str();
    app.add_flag("--no-svg", options.noSvg, "Write no picture");
    app.add_option("--summary", options.summary,
                   "Also write the summary to this file ('-': standard output only)")
        ->check(NotEmpty());
    app.add_option("--kind", options.kindOptions,
                   "One kind's own library, NAME=PATH (Amber=a.so); kinds not named use --plugin")
        ->type_name("NAME=PATH")
        ->check(NotEmpty());
    app.add_option("--runs", options.runs, "Runs, with seeds --seed, --seed + 1, ...")
        ->transform(WholeNumberFrom(1, kMaxRuns))
        ->capture_default_str();
    app.add_option("--stats", options.stats,
                   "Per-tick statistics, CSV (JSON Lines for .jsonl; '-': standard output)")
        ->check(NotEmpty());
    app.add_option("--html", options.html, "Replay page of the run, to open in a browser")
        ->check(NotEmpty());
    app.add_option("--trace", turns.trace, "Print every host call of one turn")
        ->check(TurnForm(2, "TICK:ORGANISM"))
        ->type_name("TICK:ORGANISM");
    app.add_option("--fail-call", turns.fail,
                   "Raise the arena's own failure at one call of one turn")
        ->check(TurnForm(3, "TICK:ORGANISM:CALL"))
        ->type_name("TICK:ORGANISM:CALL");
    app.add_flag("--quiet,-q", options.quiet,
                 "No progress line and no line per failed turn; the summary is still printed");
}

void Validate(Options& options, const TurnTexts& turns) {
    const std::string& trace = turns.trace;
    const std::string& fail = turns.fail;
    const std::int64_t cells = std::int64_t{options.world.width} * options.world.height;
    const std::int64_t organisms = std::int64_t{options.world.kinds} * options.world.perKind;
    if (organisms > cells) {
        throw BadInput(std::to_string(organisms) + " organisms do not fit on a " +
                       std::to_string(options.world.width) + "x" +
                       std::to_string(options.world.height) + " grid");
    }
    if (const std::uint64_t need = RunFootprint(options), limit = AvailableMemory().bytes;
        need > limit) {
        throw BadInput("a " + std::to_string(options.world.width) + "x" +
                       std::to_string(options.world.height) + " grid with " +
                       std::to_string(organisms) + " organisms needs about " + Gigabytes(need) +
                       ", more than the " + Gigabytes(limit) + " this program may use (" +
                       AvailableMemory().reason + ")");
    }
    if (!options.html.empty() && organisms > viewer::kMaxOrganisms) {
        throw BadInput("--html: the replay holds at most " + std::to_string(viewer::kMaxOrganisms) +
                       " organisms, and this run has " + std::to_string(organisms));
    }
    if (!trace.empty()) {
        options.trace = CheckTurn("--trace", *TurnNumbers(trace, 2), options, trace);
    }
    if (!fail.empty()) {
        const std::vector<std::uint64_t> numbers = *TurnNumbers(fail, 3);
        if (numbers[2] > 0xFFFFFFFFu) {
            throw BadInput("--fail-call: call " + std::to_string(numbers[2]) + " is too large");
        }
        options.fail = InjectedFailure{CheckTurn("--fail-call", numbers, options, fail),
                                       static_cast<std::uint32_t>(numbers[2])};
    }
    if (!options.noSvg && options.svg == "-") {
        throw BadInput("--svg: the picture cannot go to standard output ('-'); name a file");
    }
    if (options.html == "-") {
        throw BadInput("--html: the replay page cannot go to standard output ('-'); name a file");
    }
    if (EndsWithNoCase(options.stats, ".json")) {
        throw BadInput("--stats: '" + options.stats +
                       "' would be read as one JSON document, and the statistics are JSON Lines, "
                       "an object a line: name the file .jsonl");
    }
    if (options.noSvg && options.svgNamed) {
        throw BadInput("--svg and --no-svg cannot both be given");
    }
    if (options.stats == "-" && options.summary == "-") {
        throw BadInput("--stats and --summary cannot both go to standard output ('-')");
    }
    if (static_cast<std::uint64_t>(options.runs - 1) >
        std::numeric_limits<std::uint64_t>::max() - options.world.seed) {
        throw BadInput("--runs: " + std::to_string(options.runs) + " runs from seed " +
                       std::to_string(options.world.seed) + " go past the last seed, " +
                       std::to_string(std::numeric_limits<std::uint64_t>::max()));
    }
    options.kindLibrary.assign(static_cast<std::size_t>(options.world.kinds), "");
    for (const std::string& given : options.kindOptions) {
        const std::size_t equals = given.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size()) {
            throw BadInput("--kind: expected NAME=PATH, got '" + given + "'");
        }
        const std::string name = given.substr(0, equals);
        int kind = 0;
        while (kind < options.world.kinds && name != KindName(kind)) ++kind;
        if (kind == options.world.kinds) {
            std::string names;
            for (int k = 0; k < options.world.kinds; ++k) {
                names += (k == 0 ? "" : ", ") + std::string(KindName(k));
            }
            throw BadInput("--kind: '" + name + "' is not a kind of this run (" + names +
                           "; --kinds sets how many)");
        }
        std::string& library = options.kindLibrary[static_cast<std::size_t>(kind)];
        if (!library.empty()) throw BadInput("--kind: " + name + " is given twice");
        library = given.substr(equals + 1);
    }
}

std::string Heading(const Options& options, std::optional<std::uint64_t> seed) {
    std::ostringstream out;
    out << options.world.width << 'x' << options.world.height << " grid, " << options.world.kinds
        << " kinds x " << options.world.perKind << " organisms, " << options.ticks << " ticks, ";
    if (seed || options.runs == 1) {
        out << "seed " << seed.value_or(options.world.seed);
    } else {
        out << options.runs << " runs, seeds " << options.world.seed << " to "
            << options.world.seed + static_cast<std::uint64_t>(options.runs - 1);
    }
    return out.str();
}

}  // namespace torvasin::arena
