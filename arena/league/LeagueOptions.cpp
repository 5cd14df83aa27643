/*
 * Turns the parsed command line into a checked league and derives from it what has to be played.
 * AddLeagueOptions binds the raw texts; ValidateLeague then resolves them into entrants, gauntlet,
 * anchor and forfeits, and has to run before the other methods, which read those resolved fields.
 * From then on an entrant is known by its index in `entrants`, and a pairing by its place in what
 * Pairings returns. PairingMatch describes a pairing's games, PairingArguments spells the same
 * match as words for a process, and LeagueCommand writes the league back as text.
 */
#include "league/LeagueOptions.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "Library.h"
#include "outputs/Writer.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Options.h"
#include "program/WorldOptions.h"

namespace torvasin::arena::league {
namespace {

// The set leaves out the comma, the quote and the space, which WriteRatings relies on: it puts
// names into its CSV rows without quoting. The explicit ranges keep the answer independent of the
// locale.
bool GoodName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// Throws instead of returning -1, since a gauntlet of -1 means a round robin: a misspelt name
// would otherwise quietly play a different league.
int IndexOf(const LeagueOptions& options, const std::string& option, const std::string& name) {
    for (std::size_t k = 0; k < options.entrants.size(); ++k) {
        if (options.entrants[k].name == name) return static_cast<int>(k);
    }
    throw BadInput(option + ": '" + name + "' is not an entrant");
}

}  // namespace

// A pairing's position in this list is its number in the table of games, so a change of the order
// here would attach games already kept to other entrants.
std::vector<std::pair<int, int>> LeagueOptions::Pairings() const {
    std::vector<std::pair<int, int>> pairings;
    const int n = static_cast<int>(entrants.size());
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            // The lower index comes first, even for the gauntlet's entrant. With 4 entrants and
            // gauntlet 2 the list is (0,2), (1,2), (2,3); a round robin of 4 gives 6 pairings.
            if (gauntlet < 0 || a == gauntlet || b == gauntlet) pairings.emplace_back(a, b);
        }
    }
    return pairings;
}

match::MatchOptions LeagueOptions::PairingMatch(int a, int b) const {
    match::MatchOptions match;
    match.world = world;
    match.world.kinds = 2;
    match.world.recordPaths = false;
    match.ticks = ticks;
    match.seeds = seeds;
    match.sideLibrary = {entrants[static_cast<std::size_t>(a)].path,
                         entrants[static_cast<std::size_t>(b)].path};
    // Side 0 is entrant a and side 1 entrant b, in both forms. The texts are made from the paths
    // just set, so the two cannot disagree; PairingArguments passes the texts on.
    match.kindOptions = {"Amber=" + match.sideLibrary[0], "Cobalt=" + match.sideLibrary[1]};
    match.jobs = jobs;
    match.turnLimit = turnLimit;
    match.forfeits = forfeits;
    match.forfeitsText = forfeitsText;
    match.sandbox = sandbox;
    return match;
}

// Built from PairingMatch, so that a game's process is told the settings the match holds. The
// forfeits rule is not among the words: Score applies it to the results afterwards.
std::vector<std::string> LeagueOptions::PairingArguments(int a, int b) const {
    const match::MatchOptions match = PairingMatch(a, b);
    std::vector<std::string> words = {"match"};
    for (const std::string& word : WorldWords(match.world, ticks, WorldUser::kGames)) {
        words.push_back(word);
    }
    for (const std::string& word :
         {std::string("--seed"), std::to_string(world.seed), std::string("--runs"),
          std::to_string(seeds), std::string("--kind"), match.kindOptions[0], std::string("--kind"),
          match.kindOptions[1], std::string("--turn-limit"), std::to_string(turnLimit),
          std::string("--memory-limit"), std::to_string(sandbox.limits.memoryMiB),
          std::string("--time-limit"), std::to_string(sandbox.limits.cpuSeconds),
          std::string("--load-limit"), std::to_string(sandbox.limits.loadMs)}) {
        words.push_back(word);
    }
    if (sandbox.off) words.push_back("--no-sandbox");
    return words;
}

// Binds fields and checks single values. Names such as the gauntlet's stay text here because their
// entrant may come later on the command line, or from the folder. The options must outlive the
// parsing, which writes into them.
void AddLeagueOptions(CLI::App& app, LeagueOptions& options) {
    AddWorldOptions(app, options.world, options.ticks, WorldUser::kGames);
    AddNumberOption(app, "--runs", options.seeds,
                    "Seeds a pairing plays, --seed, --seed + 1, ...; each twice, the places "
                    "swapped",
                    1, match::kMaxSeeds);
    AddValueOption(app, "--entrant", options.entrantTexts, "An entrant, NAME=PATH (mine=mine.so)",
                   "NAME=PATH");
    AddValueOption(app, "--entrants", options.folder,
                   "Every plug-in library in this folder, each named by its file's stem", "FOLDER");
    AddValueOption(app, "--gauntlet", options.gauntletText,
                   "Play this entrant against each other, instead of a round robin", "NAME");
    AddValueOption(app, "--anchor", options.anchorText, "The entrant rated 0 (default: the first)",
                   "NAME");
    AddTurnLimitOption(app, options.turnLimit);
    // The check lets through just these two words, so ValidateLeague need only compare with
    // "exclude" and can take the rest as a loss.
    app.add_option("--forfeits", options.forfeitsText,
                   "A game that an entrant's own crash, hang or sandbox violation ended: its loss "
                   "(loss), or its seed of that pairing left out (exclude)")
        ->check(match::OneOf({"loss", "exclude"}))
        ->capture_default_str();
    AddNumberOption(app, "--bootstrap", options.draws, "Draws of the bootstrap over seeds", 100,
                    100000);
    app.add_option("--games", options.games,
                   "A row per game, CSV; run again, the league plays only the games it lacks")
        ->check(NotEmpty());
    app.add_option("--ratings", options.ratings, "The ratings, CSV (JSON for .json)")
        ->check(NotEmpty());
    app.add_option("--html", options.html, "The league's page")->check(NotEmpty());
    AddValueOption(app, "--from-games", options.fromGames,
                   "Join these tables of games (parts of this league's seeds) instead of playing",
                   "FILE...");
    AddNumberOption(app, "--jobs", options.jobs, "Processes that play games at once", 1, kMaxJobs);
    app.add_flag("--quiet,-q", options.quiet, "No progress line");
    AddSandboxOptions(app, options.sandbox);
}

// Call it once, after parsing: it appends to `entrants`, and a second call would find each name
// given twice. The entrants are completed first because the gauntlet and the anchor are looked up
// among them.
void ValidateLeague(LeagueOptions& options) {
    for (const std::string& given : options.entrantTexts) {
        const std::size_t equals = given.find('=');
        // The first '=' splits, so a path may hold more of them: "mine=a=b.so" is the name "mine"
        // and the path "a=b.so". "mine", "=a.so" and "mine=" are refused.
        if (equals == 0 || equals == std::string::npos || equals + 1 == given.size()) {
            throw BadInput("--entrant: expected NAME=PATH, got '" + given + "'");
        }
        options.entrants.push_back({given.substr(0, equals), given.substr(equals + 1)});
    }
    if (!options.folder.empty()) {
        std::error_code error;
        std::vector<Entrant> found;
        // With the error code given, a folder that cannot be opened yields an empty walk instead
        // of an exception; the error is looked at after the loop.
        for (const auto& entry : std::filesystem::directory_iterator(options.folder, error)) {
            const std::filesystem::path& file = entry.path();
            // The extension libraries have on this platform is taken from a sample file name.
            if (file.extension() == std::filesystem::path(host::LibraryFile("x")).extension()) {
                found.push_back({file.stem().string(), file.string()});
            }
        }
        if (error) {
            throw BadInput("--entrants: cannot read the folder '" + options.folder +
                           "': " + error.message());
        }
        // A directory is walked in no set order. Sorting keeps the indices, and with them the
        // pairings and the default anchor, the same from run to run. Entrants given by --entrant
        // stay in front.
        std::sort(found.begin(), found.end(),
                  [](const Entrant& x, const Entrant& y) { return x.name < y.name; });
        options.entrants.insert(options.entrants.end(), found.begin(), found.end());
    }
    if (options.entrants.size() < 2 || options.entrants.size() > kMaxEntrants) {
        throw BadInput("--entrant: a league has 2 to " + std::to_string(kMaxEntrants) +
                       " entrants; " + std::to_string(options.entrants.size()) + " given");
    }
    for (std::size_t k = 0; k < options.entrants.size(); ++k) {
        const std::string& name = options.entrants[k].name;
        if (!GoodName(name)) {
            throw BadInput("--entrant: the name '" + name +
                           "' is not letters, digits, '-', '_' and '.'");
        }
        // Also catches a name given by --entrant and found again in the folder. At most 64
        // entrants make 2016 comparisons.
        for (std::size_t j = 0; j < k; ++j) {
            if (options.entrants[j].name == name) {
                throw BadInput("--entrant: " + name + " is given twice");
            }
        }
    }
    // Set before CheckWorld, so that the world is checked with the two kinds its games will have.
    options.world.kinds = 2;
    CheckWorld(options.world, false, false);
    // Compared by subtraction because the sum itself could wrap around. From the largest seed, 1
    // run passes (0 > 0 is false) and 2 runs are refused (1 > 0). The option's range keeps `seeds`
    // at 1 or more.
    if (static_cast<std::uint64_t>(options.seeds - 1) >
        std::numeric_limits<std::uint64_t>::max() - options.world.seed) {
        throw BadInput("--runs: " + std::to_string(options.seeds) + " seeds from " +
                       std::to_string(options.world.seed) + " go past the last seed");
    }
    if (!options.gauntletText.empty()) {
        options.gauntlet = IndexOf(options, "--gauntlet", options.gauntletText);
    }
    if (!options.anchorText.empty()) {
        options.anchor = IndexOf(options, "--anchor", options.anchorText);
    }
    options.forfeits =
        options.forfeitsText == "exclude" ? match::Forfeits::kExclude : match::Forfeits::kLoss;
    for (const auto& [option, name] :
         {std::pair<const char*, const std::string&>{"--games", options.games},
          {"--ratings", options.ratings},
          {"--html", options.html}}) {
        if (name == "-") {
            throw BadInput(std::string(option) +
                           ": the report goes to standard output ('-'); name a file");
        }
    }
    if (FormatOfName(options.games) == Format::kJsonLines ||
        FormatOfName(options.games) == Format::kJson) {
        throw BadInput("--games: '" + options.games + "': the league's games are a CSV table");
    }
}

std::string LeagueCommand(const LeagueOptions& options) {
    GamesCommand command("league", options.world, options.ticks, options.seeds);
    // Written from the resolved entrants: a folder becomes one --entrant for each library found,
    // in the same order, so the command does not depend on what the folder holds later.
    for (const Entrant& entrant : options.entrants) {
        command.Add("--entrant", entrant.name + "=" + entrant.path);
    }
    if (options.gauntlet >= 0) {
        command.Add("--gauntlet",
                    options.entrants[static_cast<std::size_t>(options.gauntlet)].name);
    }
    command.Add("--anchor", options.entrants[static_cast<std::size_t>(options.anchor)].name);
    if (options.forfeits != match::Forfeits::kLoss) {
        command.Add("--forfeits", options.forfeitsText);
    }
    command.Add("--bootstrap", std::to_string(options.draws));
    command.Add("--turn-limit", std::to_string(options.turnLimit));
    return command.Text();
}

}  // namespace torvasin::arena::league
