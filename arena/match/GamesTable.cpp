/*
 * Builds the text of a match's table of games and reads such CSV tables back into results. The
 * column names and the lines of what was played are made by the same helpers for both directions,
 * so ReadGames can compare text with text, with no looser matching. A writer calls
 * WriteGamesHeader once, WriteGameRow per game, and WriteGamesInterrupted last when the match was
 * cut. ReadGames goes through each table line by line, checks a row against the options and the
 * rows before it, and gathers the games of the tables in one map keyed by their number in the
 * whole match.
 */
#include "match/GamesTable.h"

#include <map>
#include <span>

#include "adapter/ProgramName.h"
#include "match/GamesCsv.h"
#include "outputs/Rows.h"
#include "outputs/Writer.h"
#include "program/CommandLine.h"
#include "program/Options.h"

namespace torvasin::arena::match {
namespace {

// The column names of a table of games of this many sides, made once and
// kept for the program's life, as the row writer wants them.
const std::vector<std::string>& ColumnNames(int sides) {
    // One slot per number of sides, filled at the first call for that number and not changed
    // afterwards, so the returned reference and the strings in it stay valid. `sides` is used as
    // an index and must not exceed kMaxKinds.
    static std::vector<std::string> names[kMaxKinds + 1];
    std::vector<std::string>& columns = names[sides];
    if (columns.empty()) {
        // Three columns lead, four follow per side, and four close the row: for two sides 3 + 4 *
        // 2 + 4 = 15. ReadGames finds its fields by these positions, so a column added or moved
        // here must be moved there as well.
        columns = {"game", "seed", "round"};
        for (int side = 1; side <= sides; ++side) {
            const std::string prefix = "side" + std::to_string(side) + "_";
            for (const char* what : {"library", "place", "alive", "failed"}) {
                columns.push_back(prefix + what);
            }
        }
        for (const char* what : {"end", "end_side", "end_tick", "score"}) columns.push_back(what);
    }
    return columns;
}
std::vector<std::string> Columns(int sides) { return ColumnNames(sides); }

// The columns for the row writer.
std::span<const char* const> ColumnSpan(int sides) {
    // The spans hold bare pointers into the strings kept by ColumnNames. They stay good because
    // those vectors are static and are not touched once filled; a temporary copy from Columns
    // would leave them dangling.
    static std::vector<const char*> spans[kMaxKinds + 1];
    std::vector<const char*>& span = spans[sides];
    if (span.empty()) {
        for (const std::string& name : ColumnNames(sides)) span.push_back(name.c_str());
    }
    return span;
}

}  // namespace

RowFormat GamesFormat(const std::string& path) {
    // Anything that is not JSON Lines becomes CSV, a .json name included; ValidateMatch refuses
    // such a name for --games before this is asked.
    return FormatOfName(path) == Format::kJsonLines ? RowFormat::kJsonLines : RowFormat::kCsv;
}

namespace {

// What the table's first lines say it was played with, in the order they
// stand: the version, the world, each side's library bytes.
std::vector<std::pair<std::string, std::string>> PlayedWithLines(
    const MatchOptions& options, const std::vector<SideLibrary>& libraries) {
    // The order is part of the format: ReadGames matches these lines by position. For two sides
    // there are four: version, world, side 1, side 2.
    std::vector<std::pair<std::string, std::string>> lines = {
        {"version", std::string(kProgram) + " " + Version()}, {"world", PlayedWith(options)}};
    for (std::size_t side = 0; side < libraries.size(); ++side) {
        lines.emplace_back("side " + std::to_string(side + 1) + " sha-256", libraries[side].sha256);
    }
    return lines;
}

// ReadGames compares a table's first line with this whole text, so new wording here makes tables
// already written unreadable.
constexpr const char* kPlayedWithTitle = "# torvasin-arena match games, played with:";

}  // namespace

void WriteGamesHeader(std::ostream& out, RowFormat format, const MatchOptions& options,
                      const std::vector<SideLibrary>& libraries) {
    const auto lines = PlayedWithLines(options, libraries);
    if (format == RowFormat::kCsv) {
        out << kPlayedWithTitle << '\n';
        // ReadGames rebuilds the same "# WHAT: " prefix and takes the rest of the line as the
        // value.
        for (const auto& [what, value] : lines) out << "# " << what << ": " << value << '\n';
    } else {
        // Versions, option words and hexadecimal digits: nothing to escape.
        out << "{\"played_with\":{";
        for (std::size_t at = 0; at < lines.size(); ++at) {
            out << (at == 0 ? "" : ",") << '"' << lines[at].first << "\":\"" << lines[at].second
                << '"';
        }
        out << "}}\n";
    }
    RowWriter(format, ColumnSpan(options.Sides())).WriteHeader(out);
}

void WriteGameRow(std::ostream& out, RowFormat format, const MatchOptions& options,
                  std::int64_t game, const GameResult& result) {
    // `game` numbers the row within this table, while result.game is the number in the whole
    // match; only the first is written. The two differ in a table whose seeds are a later part of
    // a larger match.
    RowWriter row(format, ColumnSpan(options.Sides()));
    const bool played = result.end == GameEnd::kPlayed;
    // A value that is not known becomes nullopt, an empty cell, so it cannot be mistaken for a
    // real 0.
    const auto count = [](bool known, std::int64_t value) {
        return known ? std::optional<std::string>(std::to_string(value)) : std::nullopt;
    };
    // Rounds count from 0 in memory and from 1 in the table; ReadGames subtracts the 1 again.
    row.Number(game).Number(result.seed).Number(std::int64_t{result.round} + 1);
    for (int side = 0; side < options.Sides(); ++side) {
        const auto at = static_cast<std::size_t>(side);
        row.Text(options.sideLibrary[at]).Text(KindName(options.PlaceOf(side, result.round)));
        // The counts are looked up only for a game that was played; for a crash or a hang the 0 is
        // a filler that `count` drops.
        row.Value(count(played, played ? result.alive[at] : 0));
        row.Value(count(played, played ? result.failed[at] : 0));
    }
    row.Text(GameEndName(result.end));
    // In memory endSide -1 and endTick 0 stand for not known, and both become empty cells. A known
    // side is written from 1: endSide 0 gives "1".
    row.Value(count(!played && result.endSide >= 0, result.endSide + 1));
    row.Value(count(!played && result.endTick > 0, result.endTick));
    row.Value(played ? std::optional<std::string>(ScoreText(result)) : std::nullopt);
    row.End();
    row.WriteTo(out);
}

void WriteGamesInterrupted(std::ostream& out, RowFormat format, std::int64_t finished,
                           std::int64_t games) {
    WriteInterrupted(out, format, finished, games, "games");
}

std::vector<GameResult> ReadGames(const MatchOptions& options,
                                  const std::vector<SideLibrary>& libraries,
                                  const std::vector<std::string>& paths) {
    const std::vector<std::string> columns = Columns(options.Sides());
    const auto sides = static_cast<std::size_t>(options.Sides());
    const auto organisms = static_cast<std::uint64_t>(options.world.perKind);
    const auto playedWith = PlayedWithLines(options, libraries);
    // Shared by all the tables: the key puts the games in match order whatever the order of the
    // paths, and shows when two tables hold the same game.
    std::map<std::int64_t, GameResult> games;
    for (const std::string& path : paths) {
        GamesCsv table(path, "--from-games: ", "--from-games: cannot read '" + path + "'");
        std::string line;
        // Counts the title too: 0 before it, 1 after it, and playedWith.size() + 1 when the whole
        // preamble has matched, which is 5 for two sides.
        std::size_t noted = 0;      // lines of what it was played with, read
        bool header = false;        // the header line, read
        std::int64_t rowsRead = 0;  // rows of games
        GameResult first;           // the table's first game
        const auto bad = [&table](const std::string& why) { return table.Bad(why); };
        while (table.Next(line)) {
            // Looked for before anything else, since after the header this line would be taken for
            // a row and refused for its number of columns, which hides the real reason.
            if (line.rfind("# interrupted", 0) == 0) {
                throw bad("the match that wrote it was interrupted; play its seeds again");
            }
            if (!header && noted == 0 && line != kPlayedWithTitle) {
                throw bad("expected '" + std::string(kPlayedWithTitle) +
                          "': a table of games says what it was played with before its header");
            }
            // Only lines before the header may be comments; after it a line starting with '#' is
            // read as a row of fields.
            if (!header && line.rfind('#', 0) == 0) {
                if (line == kPlayedWithTitle && noted == 0) {
                    ++noted;
                    continue;
                }
                // `noted` is at least 1 here, because a first line other than the title has thrown
                // already. So noted - 1 is the next line to match, and with four lines expected a
                // noted of 5 means that all were seen.
                if (noted > playedWith.size()) throw bad("a line of comment too many");
                const auto& [what, value] = playedWith[noted - 1];
                const std::string prefix = "# " + what + ": ";
                if (line.rfind(prefix, 0) != 0) throw bad("expected '" + prefix + "...'");
                if (line.substr(prefix.size()) != value) {
                    throw bad("played with " + what + " " + line.substr(prefix.size()) +
                              ", not with this match's " + value);
                }
                ++noted;
                continue;
            }
            const std::optional<std::vector<std::string>> fields = GamesCsv::Fields(line);
            if (!fields || fields->size() != columns.size()) {
                throw bad("expected the " + std::to_string(columns.size()) +
                          " columns of a match of " + std::to_string(sides) + " sides");
            }
            // The first line that is not a comment has to be the header, and it counts only after
            // the full preamble, so no row is read from a table whose origin was not compared.
            if (!header) {
                if (noted != playedWith.size() + 1) {
                    throw bad("the lines of what it was played with end early");
                }
                if (*fields != columns) throw bad("not the header of a table of games");
                header = true;
                continue;
            }
            const auto whole = [&](std::size_t at) {
                return table.Number((*fields)[at], columns[at]);
            };
            GameResult result;
            const std::optional<std::uint64_t> game = whole(0);
            result.seed = whole(1).value_or(0);
            // An empty round becomes 0, which the check below refuses.
            const std::uint64_t round = whole(2).value_or(0);
            // The seed is compared with the first seed before the subtraction, as both are
            // unsigned and a smaller seed would wrap to a huge number. With 100 seeds from 7,
            // seeds 7 to 106 pass.
            if (result.seed < options.world.seed ||
                result.seed - options.world.seed >= static_cast<std::uint64_t>(options.seeds) ||
                round < 1 || round > sides) {
                throw bad("seed " + std::to_string(result.seed) + ", round " +
                          std::to_string(round) + " is not a game of this match");
            }
            result.round = static_cast<int>(round - 1);
            // The number in the whole match, from 1. With seeds from 10 and two sides, seed 12 in
            // round 2 is (12 - 10) * 2 + 1 + 1 = 6.
            result.game =
                static_cast<std::int64_t>(result.seed - options.world.seed) * options.Sides() +
                result.round + 1;
            // Each table is a match of its own from its first seed: its
            // rows are its games 1, 2, ... in order.
            ++rowsRead;
            // Kept to turn match numbers into the table's own. If a table starts at match game 5,
            // its third row must be match game 7, as 7 - 5 + 1 = 3. The test of first.round makes
            // a table begin with a seed's first round.
            if (rowsRead == 1) first = result;
            if (!game || static_cast<std::int64_t>(*game) != rowsRead ||
                result.game - first.game + 1 != rowsRead || first.round != 0) {
                throw bad("game " + (*fields)[0] + " (seed " + std::to_string(result.seed) +
                          ", round " + std::to_string(round) + ") is out of its place: row " +
                          std::to_string(rowsRead) + " of a table of games in order");
            }
            // The index of the "end" column, after the leading three and four per side: 11 for two
            // sides.
            const std::size_t end = 3 + 4 * sides;
            const std::optional<GameEnd> ending = GameEndOfName((*fields)[end]);
            if (!ending) throw bad("'" + (*fields)[end] + "' in end");
            result.end = *ending;
            const bool played = result.end == GameEnd::kPlayed;
            for (std::size_t side = 0; side < sides; ++side) {
                const std::size_t at = 3 + 4 * side;
                // The library is compared as the text given to --kind, so the same file under
                // another path is refused even when its hash matches.
                if ((*fields)[at] != options.sideLibrary[side] ||
                    (*fields)[at + 1] !=
                        KindName(options.PlaceOf(static_cast<int>(side), result.round))) {
                    throw bad("side " + std::to_string(side + 1) + " is '" + (*fields)[at] +
                              "' in the place of " + (*fields)[at + 1] + ", not as in this match");
                }
                // Read in a statement of its own because C++ does not fix the order of evaluating
                // arguments: a bad alive count is thus reported before a bad failed count.
                const std::optional<std::uint64_t> alive = whole(at + 2);
                table.AddCounts(result, alive, whole(at + 3), organisms, columns[at + 2]);
            }
            const std::optional<std::uint64_t> side = whole(end + 1);
            const std::optional<std::uint64_t> tick = whole(end + 2);
            // A game played must leave both fields empty. For a crash or a hang each may be empty,
            // but a given side lies in 1 to `sides` and a given tick in 1 to options.ticks.
            if (played ? (side || tick)
                       : ((side && (*side < 1 || *side > sides)) ||
                          (tick &&
                           (*tick < 1 || *tick > static_cast<std::uint64_t>(options.ticks))))) {
                throw bad("end_side '" + (*fields)[end + 1] + "' and end_tick '" +
                          (*fields)[end + 2] + "' cannot be of a game that ended as " +
                          (*fields)[end]);
            }
            result.endSide = side ? static_cast<int>(*side - 1) : -1;
            result.endTick = static_cast<std::int64_t>(tick.value_or(0));
            const std::string& score = (*fields)[end + 3];
            // Worked out from the counts added above and compared as text, so "0.50" is refused
            // where "0.5" is expected.
            const std::string expected = ScoreText(result);
            if (score != expected) {
                throw bad("score '" + score + "' where the counts give '" + expected + "'");
            }
            if (!games.emplace(result.game, result).second) {
                throw bad("seed " + std::to_string(result.seed) + ", round " +
                          std::to_string(round) + " is given twice");
            }
        }
        // A file with a header and no rows passes both checks and adds no games.
        if (table.Number() == 0) throw table.Whole("is empty");
        if (!header) throw table.Whole("ends before its header");
    }
    // The map yields its games by ascending number, and gaps are left as they are; Play stops at
    // the first one.
    std::vector<GameResult> ordered;
    ordered.reserve(games.size());
    for (auto& [game, result] : games) ordered.push_back(std::move(result));
    return ordered;
}

}  // namespace torvasin::arena::match
