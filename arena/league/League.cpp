/*
 * Runs a whole league: it loads and hashes the entrants' libraries, gathers the games already
 * known from earlier tables, plays those still missing and scores the full set. The games map,
 * keyed by pairing and game number, ties the steps together, as reading and playing both fill it
 * and every output is made from it. Inputs are checked and read before an output is opened. An
 * unfinished league writes only its games table, from which a later run picks up.
 */
#include "league/League.h"

#include <filesystem>
#include <memory>

#include "adapter/ProgramName.h"
#include "league/LeagueOptions.h"
#include "league/LeagueReport.h"
#include "league/LeagueTable.h"
#include "match/GameWorkers.h"
#include "match/Sha256.h"
#include "outputs/OutputFile.h"
#include "outputs/Writer.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Libraries.h"
#include "program/Options.h"

namespace torvasin::arena::league {
namespace {

// Loads every entrant's library (it is a plug-in) and hashes its bytes;
// throws BadInput.
std::vector<std::string> CheckLibraries(const LeagueOptions& options) {
    // One hash per entrant, in the order of options.entrants.
    std::vector<std::string> hashes;
    try {
        for (const Entrant& entrant : options.entrants) {
            // Constructing this is the check: a library that cannot be loaded throws here, before
            // its file is hashed.
            const Libraries loaded({{entrant.path, entrant.path, "--entrant " + entrant.name}});
            hashes.push_back(match::Sha256OfFile(entrant.path));
        }
    } catch (const host::LoadError& error) {
        throw BadInput(error.what());
    } catch (const std::runtime_error& error) {
        throw BadInput(error.what());
    }
    return hashes;
}

// An empty path means the output was not asked for. It gives null, which later steps test before
// writing.
std::unique_ptr<OutputFile> Open(const std::string& path) {
    return path.empty() ? nullptr : std::make_unique<OutputFile>(path);
}

int Play(const LeagueOptions& options, const Console& console) {
    const std::vector<std::string> hashes = CheckLibraries(options);
    // Libraries and joined tables are listed beside the outputs, so that RefuseSharedFiles gets
    // them all in one call before any output is opened.
    std::vector<NamedFile> files;
    for (const Entrant& entrant : options.entrants) {
        files.push_back({"--entrant " + entrant.name, entrant.path, false});
    }
    for (const std::string& part : options.fromGames)
        files.push_back({"--from-games", part, false});
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--games", options.games},
          {"--ratings", options.ratings},
          {"--html", options.html}}) {
        if (!path.empty()) files.push_back({option, path});
    }
    // What is known already: the parts to join, or the games of an earlier
    // run of this league, read back whole before anything is written.
    LeagueGames games;
    const bool join = !options.fromGames.empty();
    // When joining, options.games is purely an output and a file already there is not read.
    // Otherwise an existing one is the start to continue from, and a first run finds none.
    if (join) {
        ReadLeagueTables(options, hashes, options.fromGames, true, games);
    } else if (!options.games.empty() && std::filesystem::is_regular_file(options.games)) {
        ReadLeagueTables(options, hashes, {options.games}, false, games);
    }
    const std::vector<std::pair<int, int>> pairings = options.Pairings();
    // Each seed gives two games, with the places swapped: 3 pairings on 10 seeds make 3 * 10 * 2 =
    // 60.
    const std::int64_t total = static_cast<std::int64_t>(pairings.size()) * options.seeds * 2;
    // A join has to bring every game, so the first one missing is named and ends the run. Games
    // 2k-1 and 2k share a seed: with a base seed of 100, game 6 is seed 100 + 5 / 2 = 102, round 5
    // % 2 + 1 = 2.
    if (join && static_cast<std::int64_t>(games.size()) != total) {
        for (int p = 0; p < static_cast<int>(pairings.size()); ++p) {
            for (std::int64_t g = 1; g <= options.seeds * 2; ++g) {
                if (games.count({p, g}) == 0) {
                    throw BadInput("--from-games: " +
                                   options
                                       .entrants[static_cast<std::size_t>(
                                           pairings[static_cast<std::size_t>(p)].first)]
                                       .name +
                                   " against " +
                                   options
                                       .entrants[static_cast<std::size_t>(
                                           pairings[static_cast<std::size_t>(p)].second)]
                                       .name +
                                   ", seed " +
                                   std::to_string(options.world.seed +
                                                  static_cast<std::uint64_t>((g - 1) / 2)) +
                                   ", round " + std::to_string((g - 1) % 2 + 1) +
                                   " is in none of the tables");
                }
            }
        }
    }
    std::unique_ptr<OutputFile> table, ratings, page;
    // No game has been played yet, so a file that cannot be opened counts as bad input. The same
    // error while writing later returns kExitFailed instead.
    try {
        RefuseSharedFiles(files);
        table = Open(options.games);
        ratings = Open(options.ratings);
        page = Open(options.html);
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }

    const bool terminal = console.errIsTerminal && !options.quiet;
    // The flag is optional; with a null pointer the league cannot be interrupted this way.
    const auto interrupted = [&console] {
        return console.interrupted != nullptr && console.interrupted->load();
    };
    match::GamesEnd end;
    // Lets the end of the run tell whether any game was added to those read.
    const std::int64_t before = static_cast<std::int64_t>(games.size());
    {
        const WorkerFolder folder;
        for (int p = 0;
             p < static_cast<int>(pairings.size()) && end.how == match::GamesEnd::How::kDone; ++p) {
            const auto [a, b] = pairings[static_cast<std::size_t>(p)];
            // Looks for the pairing's first unknown game: with 1 to 4 known it stops at 5. A
            // pairing known in full is skipped without starting a match.
            std::int64_t first = 1;
            while (first <= options.seeds * 2 && games.count({p, first}) != 0) ++first;
            if (first > options.seeds * 2) continue;
            end = match::PlayGames(
                options.PairingMatch(a, b), options.PairingArguments(a, b), folder.Path(),
                interrupted,
                [&](const match::GameResult& result) {
                    // try_emplace keeps a result that is already there. If 3 was missing but 4 was
                    // known, playing on from 3 does not replace game 4.
                    games.try_emplace({p, result.game}, result);
                    if (terminal) {
                        // The carriage return and the erase sequence redraw the same line. The
                        // count includes games read from tables, so a continued run does not start
                        // at 0%.
                        console.err << "\r\033[K" << kProgram << " league: game " << games.size()
                                    << " of " << total << " ("
                                    << static_cast<std::int64_t>(games.size()) * 100 / total << "%)"
                                    << std::flush;
                    }
                    return true;
                },
                first);
        }
    }
    if (terminal) console.err << "\r\033[K" << std::flush;
    const bool complete = static_cast<std::int64_t>(games.size()) == total;
    try {
        // The games table keeps whatever finished, so that running again
        // plays only the rest; a table with nothing new is left as it was.
        if (table != nullptr && (join || static_cast<std::int64_t>(games.size()) > before)) {
            // Written and committed before completeness is tested, so a stopped or interrupted
            // league still keeps its finished games.
            WriteLeagueTable(table->Stream(), options, hashes, games);
            table->Finish();
            table->Commit();
        }
        // Ratings and page need the full set, so here they are left uncommitted. The exit status
        // tells a failed match from an interruption.
        if (!complete) {
            if (end.how == match::GamesEnd::How::kFailed) console.err << end.error << '\n';
            console.err << kProgram << ": "
                        << (end.how == match::GamesEnd::How::kFailed ? "stopped" : "interrupted")
                        << " with " << games.size() << " of " << total << " games"
                        << (table != nullptr ? " in the games table; run it again to play the rest"
                                             : "; the outputs were left as they were")
                        << '\n';
            return end.how == match::GamesEnd::How::kFailed ? kExitFailed : kExitInterrupted;
        }
        const Standings standings = Score(options, games);
        const std::string report = FormatLeagueReport(options, hashes, standings, total);
        if (ratings != nullptr) {
            WriteRatings(ratings->Stream(), options, standings,
                         FormatOfName(options.ratings) == Format::kJson);
        }
        if (page != nullptr) WriteLeaguePage(page->Stream(), options, standings, games);
        // Printed before the files are finished, so the standings still reach the console if
        // finishing one of them fails.
        console.out << report << std::flush;
        // Both files are finished before either is committed: if the page fails to finish, the
        // ratings are not replaced either.
        for (OutputFile* file : {ratings.get(), page.get()}) {
            if (file != nullptr) file->Finish();
        }
        for (OutputFile* file : {ratings.get(), page.get()}) {
            if (file != nullptr) file->Commit();
        }
    } catch (const OutputError& error) {
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    return kExitSuccess;
}

}  // namespace

int LeagueMain(int argc, const char* const* argv, const Console& console) {
    LeagueOptions options;
    CLI::App app(
        "Plays plug-ins against each other, every pairing on the same seeds with the places "
        "swapped, and rates them all at once.",
        std::string(kProgram) + " league");
    AddLeagueOptions(app, options);
    // A status here means the command line already settled the run, so its value is returned and
    // nothing is played.
    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    // Validation runs inside the wrapper along with the play, so BadInput thrown by either is
    // handled in one place.
    return ReportingFailures(console.err, [&] {
        ValidateLeague(options);
        return Play(options, console);
    });
}

}  // namespace torvasin::arena::league
