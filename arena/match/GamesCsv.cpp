/*
 * Reads a table of games line by line and checks its fields, turning what it cannot accept into a
 * BadInput that names the file. Next counts the lines as it reads them, and Bad reports that
 * count, so an error must be raised before the next line is read. ScoreText goes the other way,
 * from a game to its score as text.
 */
#include "match/GamesCsv.h"

#include <utility>

#include "match/Statistics.h"
#include "program/CommandLine.h"

namespace torvasin::arena::match {

GamesCsv::GamesCsv(const std::string& path, std::string prefix, std::string cannotRead)
    : path_(path),
      prefix_(std::move(prefix)),
      cannotRead_(std::move(cannotRead)),
      in_(path, std::ios::binary) {
    if (!in_.is_open()) throw BadInput(cannotRead_);
}

bool GamesCsv::Next(std::string& line) {
    if (!std::getline(in_, line)) {
        if (in_.bad()) throw BadInput(cannotRead_);
        return false;
    }
    ++number_;
    // The file is opened in binary, so a line ending in CR LF still carries its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

BadInput GamesCsv::Bad(const std::string& why) const {
    return BadInput(prefix_ + "'" + path_ + "', line " + std::to_string(number_) + ": " + why);
}

BadInput GamesCsv::Whole(const std::string& what) const {
    return BadInput(prefix_ + "'" + path_ + "' " + what);
}

// Splits one line at its commas. A quote opens a quoted part only while the field is empty, and a
// doubled quote inside one stands for a single quote: a,"b,""c""" gives the two fields a and
// b,"c". An empty line gives one empty field, and a quote left open gives nothing, so a quoted
// field cannot run on to the next line.
std::optional<std::vector<std::string>> GamesCsv::Fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

std::optional<std::uint64_t> GamesCsv::Number(const std::string& field,
                                              const std::string& column) const {
    // An empty field is no error here: AddCounts decides by the game's end whether a count may be
    // absent.
    if (field.empty()) return std::nullopt;
    const std::optional<std::uint64_t> value = WholeNumber(field);
    if (!value) throw Bad("'" + field + "' in " + column);
    return value;
}

void GamesCsv::AddCounts(GameResult& game, std::optional<std::uint64_t> alive,
                         std::optional<std::uint64_t> failed, std::uint64_t organisms,
                         const std::string& column) const {
    const bool played = game.end == GameEnd::kPlayed;
    // A played game needs both counts and any other end needs neither, so a crash with just one of
    // them is refused too.
    if (played != (alive && failed) || (!played && (alive || failed))) {
        throw Bad(played ? "a game played without its counts"
                         : "a game that did not end with counts");
    }
    if (!played) return;
    if (*alive > organisms) {
        throw Bad(std::to_string(*alive) + " alive in " + column + " of " +
                  std::to_string(organisms) + " organisms a side");
    }
    // Each call appends one side, so calls must come in side order: ScoreText reads entry 0
    // against entry 1, and a played game needs both by then.
    game.alive.push_back(static_cast<std::int64_t>(*alive));
    game.failed.push_back(static_cast<std::int64_t>(*failed));
}

std::string ScoreText(const GameResult& game) {
    if (game.end != GameEnd::kPlayed) return "";
    const Outcome outcome = Compare(game.alive[0], game.alive[1]);
    return outcome == Outcome::kWin ? "1" : outcome == Outcome::kDraw ? "0.5" : "0";
}

}  // namespace torvasin::arena::match
