/*
 * Writes a league's games as CSV under a few comment lines, and reads such tables back into a map
 * of games, refusing what does not fit the league. Both directions share the title, the column
 * list and the World string, so a change to one of these makes earlier tables unreadable. The
 * reader takes each file in a fixed order: title, "# " lines, header, rows. A row is resolved to a
 * pairing index and a game number counted from the league's first seed, which together are its key
 * in the map. The first mismatch throws, and rows accepted before it stay in the map.
 */
#include "league/LeagueTable.h"

#include <span>

#include "adapter/ProgramName.h"
#include "match/GamesCsv.h"
#include "outputs/Rows.h"
#include "program/CommandLine.h"
#include "program/Options.h"
#include "program/WorldOptions.h"

namespace torvasin::arena::league {
namespace {

// The order is part of the format: the writer fills a row in this order and the reader takes
// fields by position, such as 4 for seed, 11 for end and 14 for score. Moving a name means
// changing both.
constexpr const char* kColumns[] = {"pairing",  "a",       "b",           "game",     "seed",
                                    "round",    "a_place", "a_alive",     "a_failed", "b_alive",
                                    "b_failed", "end",     "end_entrant", "end_tick", "score"};
constexpr std::size_t kColumnCount = std::size(kColumns);
constexpr const char* kTitle = "# torvasin-arena league games, played with:";

// The world and the turn limit as command line words on one line. The reader compares this string
// whole, so even another order of the words counts as another world.
std::string World(const LeagueOptions& options) {
    std::string words;
    for (const std::string& word : WorldWords(options.world, options.ticks, WorldUser::kGames)) {
        words += word + " ";
    }
    return words + "--turn-limit " + std::to_string(options.turnLimit);
}

}  // namespace

// Needs one hash per entrant, in the entrants' order, and keys whose first part is an index into
// options.Pairings(). The map's ordering alone puts the rows in order, by pairing and then by
// game.
void WriteLeagueTable(std::ostream& out, const LeagueOptions& options,
                      const std::vector<std::string>& hashes, const LeagueGames& games) {
    out << kTitle << '\n';
    out << "# version: " << kProgram << ' ' << Version() << '\n';
    out << "# world: " << World(options) << '\n';
    for (std::size_t k = 0; k < options.entrants.size(); ++k) {
        out << "# entrant " << options.entrants[k].name << " sha-256: " << hashes[k] << '\n';
    }
    const std::span<const char* const> columns(kColumns);
    RowWriter header(RowFormat::kCsv, columns);
    header.WriteHeader(out);
    const std::vector<std::pair<int, int>> pairings = options.Pairings();
    for (const auto& [key, game] : games) {
        const auto [a, b] = pairings[static_cast<std::size_t>(key.first)];
        const bool played = game.end == match::GameEnd::kPlayed;
        // Gives an empty cell for a game that did not run to its end, so that a missing count
        // cannot be taken for a count of 0.
        const auto count = [played](std::int64_t value) {
            return played ? std::optional<std::string>(std::to_string(value)) : std::nullopt;
        };
        RowWriter row(RowFormat::kCsv, columns);
        // Pairings and rounds are held from 0 and written from 1, while key.second already counts
        // from 1.
        row.Number(std::int64_t{key.first} + 1)
            .Text(options.entrants[static_cast<std::size_t>(a)].name)
            .Text(options.entrants[static_cast<std::size_t>(b)].name)
            .Number(key.second)
            .Number(game.seed)
            .Number(std::int64_t{game.round} + 1)
            .Text(KindName(game.round));
        // The counts are looked up for a played game alone; otherwise the 0 passed here is dropped
        // by count.
        row.Value(count(played ? game.alive[0] : 0)).Value(count(played ? game.failed[0] : 0));
        row.Value(count(played ? game.alive[1] : 0)).Value(count(played ? game.failed[1] : 0));
        row.Text(match::GameEndName(game.end));
        // A negative endSide, where the side is not known, leaves the name empty, and the reader
        // turns the empty name back into -1.
        row.Value(
            !played && game.endSide >= 0
                ? std::optional<std::string>(
                      options.entrants[static_cast<std::size_t>(game.endSide == 0 ? a : b)].name)
                : std::nullopt);
        // A tick of 0 is written as an empty cell, which the reader takes as 0 again.
        row.Value(!played && game.endTick > 0
                      ? std::optional<std::string>(std::to_string(game.endTick))
                      : std::nullopt);
        const std::string score = match::ScoreText(game);
        row.Value(played ? std::optional<std::string>(score) : std::nullopt);
        row.End();
        row.WriteTo(out);
    }
}

// Checks each row against the league rather than against the other rows, except for its numbering
// and for repeats. Rows may therefore come in any order and a table may hold a part of the league.
void ReadLeagueTables(const LeagueOptions& options, const std::vector<std::string>& hashes,
                      const std::vector<std::string>& paths, bool twice, LeagueGames& games) {
    const std::vector<std::pair<int, int>> pairings = options.Pairings();
    const auto organisms = static_cast<std::uint64_t>(options.world.perKind);
    const std::string version = std::string(kProgram) + " " + Version();
    const std::string world = World(options);
    for (const std::string& path : paths) {
        match::GamesCsv table(path, "", "cannot read the games table '" + path + "'");
        std::string line;
        bool header = false;
        // Made anew for each file, since each table may start its numbering at a different seed.
        std::map<int, std::int64_t> offsets;  // by pairing, its games' number less the league's
        const auto bad = [&table](const std::string& why) { return table.Bad(why); };
        // Finds an entrant's index by exact name. It throws on an unknown name, so the callers
        // need no check of their own.
        const auto entrant = [&](const std::string& name) {
            for (std::size_t k = 0; k < options.entrants.size(); ++k) {
                if (options.entrants[k].name == name) return static_cast<int>(k);
            }
            throw bad("'" + name + "' is not an entrant of this league");
        };
        while (table.Next(line)) {
            if (table.Number() == 1) {
                if (line != kTitle) {
                    throw bad("expected '" + std::string(kTitle) +
                              "': a league's table says what it was played with");
                }
                continue;
            }
            // Such lines are accepted before the header alone; after it, a line is split into
            // fields like any row.
            if (!header && line.rfind("# ", 0) == 0) {
                // Compares what follows the given prefix with the league's own value; the message
                // leaves out the prefix's leading "# ".
                const auto same = [&](const std::string& what, const std::string& value) {
                    if (line.substr(what.size()) != value) {
                        throw bad("played with " + what.substr(2) + line.substr(what.size()) +
                                  ", not with this league's " + value);
                    }
                };
                if (line.rfind("# version: ", 0) == 0) {
                    same("# version: ", version);
                } else if (line.rfind("# world: ", 0) == 0) {
                    same("# world: ", world);
                } else if (line.rfind("# entrant ", 0) == 0) {
                    // The name starts at 10, the length of "# entrant ", and runs to the next
                    // space. The hash is looked up by that name, so entrant lines may come in any
                    // order.
                    const std::size_t space = line.find(' ', 10);
                    const int k = entrant(line.substr(10, space - 10));
                    same(line.substr(0, space) + " sha-256: ", hashes[static_cast<std::size_t>(k)]);
                } else {
                    throw bad("not a line of what the games were played with");
                }
                continue;
            }
            const std::optional<std::vector<std::string>> fields = match::GamesCsv::Fields(line);
            if (!fields || fields->size() != kColumnCount) {
                throw bad("expected the " + std::to_string(kColumnCount) +
                          " columns of a league's table");
            }
            if (!header) {
                for (std::size_t k = 0; k < kColumnCount; ++k) {
                    if ((*fields)[k] != kColumns[k])
                        throw bad("not the header of a league's table");
                }
                header = true;
                continue;
            }
            const auto whole = [&](std::size_t at) {
                return table.Number((*fields)[at], kColumns[at]);
            };
            const int a = entrant((*fields)[1]);
            const int b = entrant((*fields)[2]);
            // The order of the two names counts: a row of b against a does not match the pairing
            // (a, b), because sides and places would be exchanged. The index found here is the one
            // the map uses, not the row's own pairing number.
            int pairing = 0;
            while (pairing < static_cast<int>(pairings.size()) &&
                   pairings[static_cast<std::size_t>(pairing)] != std::pair<int, int>(a, b)) {
                ++pairing;
            }
            if (pairing == static_cast<int>(pairings.size())) {
                throw bad((*fields)[1] + " against " + (*fields)[2] +
                          " is not a pairing of this league");
            }
            match::GameResult game;
            game.seed = whole(4).value_or(0);
            const std::uint64_t round = whole(5).value_or(0);
            // The lower bound is tested first, so the unsigned subtraction cannot wrap. With a
            // world seed of 5 and 10 seeds, 5 to 14 pass. A missing round reads as 0 and is
            // refused here.
            if (game.seed < options.world.seed ||
                game.seed - options.world.seed >= static_cast<std::uint64_t>(options.seeds) ||
                round < 1 || round > 2) {
                throw bad("seed " + (*fields)[4] + ", round " + (*fields)[5] +
                          " is not a game of this league");
            }
            // With a world seed of 5, seed 7 in round 2 gives round 1 as stored and game (7 - 5) *
            // 2 + 1 + 1 = 6.
            game.round = static_cast<int>(round - 1);
            game.game =
                static_cast<std::int64_t>(game.seed - options.world.seed) * 2 + game.round + 1;
            // A table numbers each pairing's games from its own first seed:
            // the number and the seed keep one offset throughout.
            const std::optional<std::uint64_t> numbered = whole(3);
            // If a part starts at seed 7 in a league from seed 5, its game 1 is the league's game
            // 5, an offset of -4. Its game 2 must then be the league's 6. The first row of a
            // pairing sets the offset and later rows have to agree.
            const std::int64_t offset = static_cast<std::int64_t>(numbered.value_or(0)) - game.game;
            const auto [known, first] = offsets.try_emplace(pairing, offset);
            if (!numbered || *numbered == 0 || known->second != offset ||
                (*fields)[6] != KindName(game.round)) {
                throw bad("game " + (*fields)[3] + " in " + (*fields)[6] + "'s place is not seed " +
                          (*fields)[4] + ", round " + (*fields)[5]);
            }
            const std::optional<match::GameEnd> end = match::GameEndOfName((*fields)[11]);
            if (!end) throw bad("'" + (*fields)[11] + "' in end");
            game.end = *end;
            const bool played = game.end == match::GameEnd::kPlayed;
            // Columns 7 and 8 are a's alive and failed, 9 and 10 are b's. The organisms per kind
            // go along as the limit for the alive count.
            for (std::size_t at : {std::size_t{7}, std::size_t{9}}) {
                const std::optional<std::uint64_t> alive = whole(at);
                table.AddCounts(game, alive, whole(at + 1), organisms, kColumns[at]);
            }
            const std::string& ender = (*fields)[12];
            // Refuses one combination, a played game that names an ender. An unplayed game without
            // one passes, as the side may be unknown.
            if (played != ender.empty() && !(ender.empty() && !played)) {
                throw bad("a game played with an end_entrant");
            }
            // Here -1 stands for no name given and -2 for an entrant of the league that is not in
            // this pairing; the latter is refused just below.
            game.endSide = ender.empty()         ? -1
                           : entrant(ender) == a ? 0
                           : entrant(ender) == b ? 1
                                                 : -2;
            if (game.endSide == -2) throw bad("'" + ender + "' did not play in this game");
            game.endTick = static_cast<std::int64_t>(whole(13).value_or(0));
            // The score is compared as text with the one derived from the fields already read, and
            // is not stored. It has to come after the counts and the end are set.
            if ((*fields)[14] != match::ScoreText(game)) {
                throw bad("score '" + (*fields)[14] + "' where the counts give '" +
                          match::ScoreText(game) + "'");
            }
            // An existing entry is kept as it is. With twice unset, as when resuming, a repeated
            // row is passed over and the first result stands.
            const auto [at, fresh] = games.try_emplace({pairing, game.game}, game);
            if (!fresh && twice) {
                throw bad((*fields)[1] + " against " + (*fields)[2] + ", seed " + (*fields)[4] +
                          ", round " + (*fields)[5] + " is given twice");
            }
        }
        // Reached with no header by an empty file too, which has no line to report.
        if (!header) throw table.Whole("ends before its header");
    }
}

}  // namespace torvasin::arena::league
