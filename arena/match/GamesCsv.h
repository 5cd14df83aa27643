// Tables of games read back from CSV, the match's and the league's alike:
// the file line by line (a CRLF's CR dropped, each line numbered from 1),
// a line's fields, whole numbers in them, and a game's counts and score
// checked against each other. Every error is a BadInput that names the
// file and the line.
#ifndef TORVASIN_ARENA_MATCH_GAMES_CSV_H
#define TORVASIN_ARENA_MATCH_GAMES_CSV_H

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "match/Game.h"
#include "program/Options.h"

namespace torvasin::arena::match {

class GamesCsv {
public:
    // Opens the table; `prefix` leads each error ("--from-games: " or
    // nothing), `cannotRead` is the whole error when the file cannot be
    // opened or read. Throws BadInput.
    GamesCsv(const std::string& path, std::string prefix, std::string cannotRead);

    // The next line, into `line`; false at the end of the file. Throws when
    // the file cannot be read on.
    bool Next(std::string& line);
    // The lines read so far: the number of the last one.
    std::int64_t Number() const { return number_; }

    // "PREFIX'PATH', line N: WHY".
    BadInput Bad(const std::string& why) const;
    // "PREFIX'PATH' WHAT", of the file as a whole ("is empty").
    BadInput Whole(const std::string& what) const;

    // The fields of a line: quoted fields with their quotes doubled; nullopt
    // when a quote is left open.
    static std::optional<std::vector<std::string>> Fields(const std::string& line);
    // The whole number in `field`, nullopt when it is empty; throws
    // Bad("'FIELD' in COLUMN") when it is something else.
    std::optional<std::uint64_t> Number(const std::string& field, const std::string& column) const;

    // Adds a side's alive and failed counts to `game`: both given in a game
    // played and neither otherwise, and no more alive than `organisms`
    // (`column` names the alive count); throws Bad otherwise.
    void AddCounts(GameResult& game, std::optional<std::uint64_t> alive,
                   std::optional<std::uint64_t> failed, std::uint64_t organisms,
                   const std::string& column) const;

private:
    std::string path_;
    std::string prefix_;
    std::string cannotRead_;
    std::ifstream in_;
    std::int64_t number_ = 0;
};

// The score of the first side against the second in a game played: "1",
// "0.5" or "0"; empty for a game that did not end.
std::string ScoreText(const GameResult& game);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_GAMES_CSV_H
