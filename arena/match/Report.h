// The report of a match: what played (each library's SHA-256, the version,
// the seeds, the command), the rule, the games and their failures, and the
// statistics of side 1 against each other side.
#ifndef TORVASIN_ARENA_MATCH_REPORT_H
#define TORVASIN_ARENA_MATCH_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "match/MatchOptions.h"
#include "match/Scoring.h"

namespace torvasin::arena::match {

// The sides' libraries as the report names them.
struct SideLibrary {
    std::string label;   // as --kind gave it
    std::string sha256;  // of the file's bytes
};

// The whole report. `interrupted` is set when an interrupt cut the match
// short and the finished games are kept (--keep-finished): the report then
// says after how many games.
std::string FormatReport(const MatchOptions& options, const std::vector<SideLibrary>& libraries,
                         const Scoring& scoring, bool interrupted);

// "97.5 %", and "> 99.9 %" or "< 0.1 %" for a probability that would round
// to certainty, which a finite sample never gives.
std::string Percent(double p);

// A column of a report: the text and spaces up to `width`, or the text and
// one space when it is that wide or wider.
std::string Padded(const std::string& text, std::size_t width);

// "LLR -1.23 in [-2.94, 2.94]": the progress line's and the report's words.
std::string LlrText(double llr, const SprtSettings& sprt);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_REPORT_H
