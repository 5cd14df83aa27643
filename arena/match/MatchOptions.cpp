/*
 * Declares the options of a match, checks them and writes them back as text. AddMatchOptions binds
 * each option to a field; the ones with a form of their own, such as the sides, the SPRT and the
 * worker's game, are stored as plain text while parsing. ValidateMatch must run next: it turns
 * those texts into the values that the rest of the match uses, and throws BadInput at the first
 * that does not fit. MatchCommand, PlayedWith and MatchHeading then describe the checked options,
 * and PlayedWith also decides which tables can be joined.
 */
#include "match/MatchOptions.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "Library.h"
#include "outputs/Writer.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Memory.h"
#include "program/Options.h"
#include "program/WorldOptions.h"

namespace torvasin::arena::match {
namespace {

// A decimal number as people write one: an optional minus, digits, and
// optionally a point and more digits ("-2", "0.05", "10"); nothing else.
std::optional<double> Decimal(std::string_view text) {
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // At least one digit is needed before the point, so "", "-" and ".5" are refused.
    if (at == digits) return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        // A point needs digits after it: "5." is refused.
        if (at == fraction) return std::nullopt;
    }
    // Whatever is left over refuses the text, so "1e3", "0.05 " and "10%" do not pass as the
    // number they start with.
    if (at != text.size()) return std::nullopt;
    // The text is a plain decimal, which strtod reads the same in every
    // locale the program runs in (it sets none).
    return std::strtod(std::string(text).c_str(), nullptr);
}

// "elo0,elo1,alpha,beta": the SPRT's hypotheses and error rates.
std::optional<SprtSettings> SprtOf(const std::string& text, std::string& why) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        // At the last piece find gives npos, which min turns into the end of the text. In
        // "0,10,0.05,0.05" the pieces end at 1, 4, 9 and 14, and 14 is the size, so the loop ends.
        // An empty piece, as after a trailing comma, is refused by Decimal.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::optional<double> value =
            Decimal(std::string_view(text).substr(start, end - start));
        if (!value) {
            why = "expected ELO0,ELO1,ALPHA,BETA, decimal numbers (0,10,0.05,0.05)";
            return std::nullopt;
        }
        values.push_back(*value);
        if (end == text.size()) break;
        start = end + 1;
    }
    // Counted after the loop, so "0,10" is told that numbers are missing and not that they are
    // malformed.
    if (values.size() != 4) {
        why = "expected four numbers, ELO0,ELO1,ALPHA,BETA (0,10,0.05,0.05)";
        return std::nullopt;
    }
    const SprtSettings sprt{values[0], values[1], values[2], values[3]};
    // Equal values are refused as well, since two identical hypotheses leave the test nothing to
    // tell apart.
    if (!(sprt.elo0 < sprt.elo1) || std::abs(sprt.elo0) > 1000 || std::abs(sprt.elo1) > 1000) {
        why = "ELO0 must be below ELO1, both from -1000 to 1000";
        return std::nullopt;
    }
    // Below 0.5 each, the test's usual bounds ln(beta / (1 - alpha)) and ln((1 - beta) / alpha)
    // lie on either side of 0; for 0.05 and 0.05 they are about -2.94 and 2.94.
    if (!(sprt.alpha > 0 && sprt.alpha < 0.5 && sprt.beta > 0 && sprt.beta < 0.5)) {
        why = "ALPHA and BETA must each be above 0 and below 0.5";
        return std::nullopt;
    }
    return sprt;
}

}  // namespace

CLI::Validator OneOf(std::vector<std::string> words) {
    std::string form;
    // Joins the words with bars, as in "loss|exclude", for both the help text and the error.
    for (const std::string& word : words) form += (form.empty() ? "" : "|") + word;
    // The lambda keeps its own copies of the words and the form, because the validator lives on in
    // the app after this function returns. An empty string tells CLI11 that the value is accepted.
    return CLI::Validator(
        [words, form](std::string& text) -> std::string {
            for (const std::string& word : words) {
                if (text == word) return {};
            }
            return "expected " + form + ", got '" + text + "'";
        },
        form, "");
}

// The app keeps references to these fields, so `options` must stay in place until parsing is done.
// The defaults shown in the help are the values that the fields hold at this moment.
void AddMatchOptions(CLI::App& app, MatchOptions& options) {
    AddWorldOptions(app, options.world, options.ticks, WorldUser::kGames);
    AddNumberOption(app, "--runs", options.seeds,
                    "Seeds, --seed, --seed + 1, ...; each is played once per side, the places "
                    "turned between its games",
                    1, kMaxSeeds);
    AddValueOption(app, "--kind", options.kindOptions,
                   "A side: its kind in a seed's first game and its library, NAME=PATH "
                   "(Amber=mine.so); two to four, Amber, Cobalt, Jade, Crimson in any order",
                   "NAME=PATH")
        ->required();
    AddValueOption(app, "--sprt", options.sprtText,
                   "Stop at a sequential probability ratio test's decision: ELO0,ELO1,ALPHA,BETA "
                   "(0,10,0.05,0.05); the first two sides",
                   "ELO0,ELO1,ALPHA,BETA");
    app.add_option("--forfeits", options.forfeitsText,
                   "A game that a side's own crash, hang or sandbox violation ended: its loss "
                   "(loss), or its seed left out (exclude)")
        ->check(OneOf({"loss", "exclude"}))
        ->capture_default_str();
    app.add_option("--score", options.scoreText,
                   "The score --sprt tests: the games' outcome, or side 1's share of the two "
                   "sides' organisms alive (share)")
        ->check(OneOf({"outcome", "share"}))
        ->capture_default_str();
    app.add_option("--games", options.games, "A row per game, CSV (JSON Lines for .jsonl)")
        ->check(NotEmpty());
    app.add_option("--summary", options.summary, "Also write the report to this file")
        ->check(NotEmpty());
    AddTurnLimitOption(app, options.turnLimit);
    AddNumberOption(app, "--jobs", options.jobs, "Processes that play games at once", 1, kMaxJobs);
    app.add_flag("--quiet,-q", options.quiet, "No progress line");
    app.add_flag("--keep-finished", options.keepFinished,
                 "When interrupted, write the finished games and say so, instead of leaving "
                 "the outputs as they were");
    AddValueOption(app, "--from-games", options.fromGames,
                   "Join these CSV tables of games (parts of this match's seeds, in any order) "
                   "instead of playing",
                   "FILE...");
    AddSandboxOptions(app, options.sandbox);
    // How a match in processes starts each of them; not for people.
    app.add_option("--match-game", options.workerText)->group("");
}

void ValidateMatch(MatchOptions& options) {
    // The number of --kind options fixes the number of sides, and with it which kind names are
    // allowed and how many games a seed has.
    const std::size_t sides = options.kindOptions.size();
    if (sides < 2 || sides > static_cast<std::size_t>(kMaxKinds)) {
        throw BadInput("--kind: a match has two to four sides, each a --kind NAME=PATH; " +
                       std::to_string(sides) + (sides == 1 ? " is" : " are") + " given");
    }
    options.world.kinds = static_cast<int>(sides);
    options.world.recordPaths = false;
    // Empty means not given yet; the loop over the options relies on it to find a name used twice.
    options.sideLibrary.assign(sides, "");
    std::string names;
    for (std::size_t kind = 0; kind < sides; ++kind) {
        // Builds the list for the error message: "Amber and Cobalt" for two sides, "Amber, Cobalt
        // and Jade" for three.
        names += (kind == 0           ? ""
                  : kind + 1 == sides ? " and "
                                      : ", ") +
                 std::string(KindName(static_cast<int>(kind)));
    }
    for (const std::string& given : options.kindOptions) {
        // Split at the first '=', so a path may contain more of them. "Amber", "=mine.so" and
        // "Amber=" are refused.
        const std::size_t equals = given.find('=');
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size()) {
            throw BadInput("--kind: expected NAME=PATH, got '" + given + "'");
        }
        const std::string name = given.substr(0, equals);
        // Only the first `sides` names are searched: with two sides, Jade is refused although it
        // is a kind. The index found is the side's number, so the order of the options on the
        // command line does not matter.
        std::size_t kind = 0;
        while (kind < sides && name != KindName(static_cast<int>(kind))) ++kind;
        if (kind == sides) {
            throw BadInput("--kind: the " + std::to_string(sides) + " sides are " + names +
                           ", each named once; '" + name + "' is not one of them");
        }
        std::string& library = options.sideLibrary[kind];
        // There are as many options as sides, so with unknown and repeated names refused, every
        // side has its library when the loop ends.
        if (!library.empty()) throw BadInput("--kind: " + name + " is given twice");
        library = given.substr(equals + 1);
    }

    CheckWorld(options.world, false, false);
    // The last seed is seed + seeds - 1 and has to fit in 64 bits. The limit is compared by
    // subtraction because the sum itself could wrap: from the largest seed one run passes, as 0 >
    // 0 is false, and two are refused.
    if (static_cast<std::uint64_t>(options.seeds - 1) >
        std::numeric_limits<std::uint64_t>::max() - options.world.seed) {
        throw BadInput("--runs: " + std::to_string(options.seeds) + " seeds from " +
                       std::to_string(options.world.seed) + " go past the last seed, " +
                       std::to_string(std::numeric_limits<std::uint64_t>::max()));
    }
    // The parser has let through only the listed words, so whatever is not the one tested here is
    // the default.
    options.forfeits = options.forfeitsText == "exclude" ? Forfeits::kExclude : Forfeits::kLoss;
    options.score = options.scoreText == "share" ? ScoreKind::kShare : ScoreKind::kOutcome;
    // Without --sprt the text is empty and options.sprt stays unset, which the other code takes as
    // no test.
    if (!options.sprtText.empty()) {
        std::string why;
        options.sprt = SprtOf(options.sprtText, why);
        if (!options.sprt) throw BadInput("--sprt: '" + options.sprtText + "': " + why);
    }
    if (options.games == "-") {
        throw BadInput(
            "--games: the games cannot go to standard output, where the report goes ('-'); name "
            "a file");
    }
    if (options.summary == "-") {
        throw BadInput("--summary: the report goes to standard output anyway ('-'); name a file");
    }
    if (FormatOfName(options.games) == Format::kJson) {
        throw BadInput("--games: '" + options.games +
                       "' would be read as one JSON document, and the games are JSON Lines, an "
                       "object a line: name the file .jsonl");
    }
    // ReadGames knows the CSV form only, so a .jsonl name is refused here, before any library is
    // loaded.
    for (const std::string& part : options.fromGames) {
        if (FormatOfName(part) == Format::kJsonLines) {
            throw BadInput("--from-games: '" + part + "': the parts to join are CSV tables");
        }
    }
    if (!options.workerText.empty()) {
        // "G:FOLDER", from the match that started this process.
        const std::size_t colon = options.workerText.find(':');
        // Without a colon substr takes the whole text, which may even be a number; the test for
        // npos below refuses it all the same.
        const std::optional<std::uint64_t> game =
            WholeNumber(std::string_view(options.workerText).substr(0, colon));
        // The game counts from 1 to Games(), which leaves 0 in workerGame free to mean that this
        // process is no worker. The number of sides was stored above, before Games() is asked.
        if (colon == std::string::npos || !game || *game == 0 ||
            *game > static_cast<std::uint64_t>(options.Games())) {
            throw BadInput("--match-game: expected GAME:FOLDER, got '" + options.workerText + "'");
        }
        options.workerGame = static_cast<std::int64_t>(*game);
        // Split at the first colon, so the folder's own path may contain others.
        options.workerFolder = options.workerText.substr(colon + 1);
    }
}

std::string MatchCommand(const MatchOptions& options) {
    GamesCommand command("match", options.world, options.ticks, options.seeds);
    // The sides come out in kind order with the checked paths, whatever order they were given in.
    for (int side = 0; side < options.Sides(); ++side) {
        command.Add("--kind", std::string(KindName(side)) + "=" +
                                  options.sideLibrary[static_cast<std::size_t>(side)]);
    }
    // The test's text is repeated as it was typed, not rebuilt from the parsed numbers. The score
    // and the forfeits appear only when they differ from the default, the turn limit in every
    // case.
    if (options.sprt) command.Add("--sprt", options.sprtText);
    if (options.score != ScoreKind::kOutcome) command.Add("--score", options.scoreText);
    if (options.forfeits != Forfeits::kLoss) command.Add("--forfeits", options.forfeitsText);
    command.Add("--turn-limit", std::to_string(options.turnLimit));
    return command.Text();
}

// This is the value of the "world" line in a table of games, which ReadGames compares as text. A
// change in the words or their order therefore makes tables written before it refuse to join.
// --runs and the libraries are left out, as parts of a match differ in their seeds and the
// libraries have lines of their own.
std::string PlayedWith(const MatchOptions& options) {
    std::string words;
    for (const std::string& word : WorldWords(options.world, options.ticks, WorldUser::kGames)) {
        words += word + " ";
    }
    return words + "--turn-limit " + std::to_string(options.turnLimit);
}

std::string MatchHeading(const MatchOptions& options) {
    std::ostringstream out;
    out << options.world.width << 'x' << options.world.height << " grid, " << options.Sides()
        << " sides x " << options.world.perKind << " organisms, " << options.ticks << " ticks, ";
    if (options.seeds == 1) {
        out << "seed " << options.world.seed;
    } else {
        // The last seed is included: 10 seeds from 5 read "seeds 5 to 14". ValidateMatch has made
        // sure that this sum does not wrap.
        out << "seeds " << options.world.seed << " to "
            << options.world.seed + static_cast<std::uint64_t>(options.seeds - 1);
    }
    // A seed is played once per side, so the number of sides is also the number of games a seed.
    out << ", " << options.Sides() << " games a seed";
    return out.str();
}

}  // namespace torvasin::arena::match
