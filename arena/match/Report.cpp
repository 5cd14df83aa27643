#include "match/Report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "adapter/ProgramName.h"
#include "program/CommandLine.h"
#include "program/Options.h"

namespace torvasin::arena::match {
namespace {

// x with the given decimals; "+inf" and "-inf" beyond every number, and no
// minus sign on a value that rounds to zero.
std::string Fixed(double x, int decimals) {
    if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    std::string result = text;
    if (result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) {
        result.erase(0, 1);
    }
    return result;
}

std::string WithInterval(const Estimate& estimate, int decimals) {
    return Fixed(estimate.value, decimals) + " [" + Fixed(estimate.low, decimals) + ", " +
           Fixed(estimate.high, decimals) + "]";
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Points(int halfPoints) {
    return halfPoints % 2 == 0 ? std::to_string(halfPoints / 2)
                               : std::to_string(halfPoints / 2) + ".5";
}

}  // namespace

std::string LlrText(double llr, const SprtSettings& sprt) {
    return "LLR " + Fixed(llr, 2) + " in [" + Fixed(sprt.LowerBound(), 2) + ", " +
           Fixed(sprt.UpperBound(), 2) + "]";
}

std::string FormatReport(const MatchOptions& options, const std::vector<SideLibrary>& libraries,
                         const Scoring& scoring, bool interrupted) {
    std::ostringstream out;
    const int sides = options.Sides();
    out << kProgram << " match: " << MatchHeading(options) << '\n';
    out << "version: " << kProgram << ' ' << Version() << '\n';
    out << "command: " << MatchCommand(options) << '\n';
    out << "sandbox: " << host::sandbox::KindText(options.sandbox.Kind()) << '\n';
    std::size_t width = 8;
    for (const SideLibrary& library : libraries) width = std::max(width, library.label.size() + 2);
    out << "side  place    " << Padded("library", width) << "sha-256\n";
    for (int side = 0; side < sides; ++side) {
        const SideLibrary& library = libraries[static_cast<std::size_t>(side)];
        out << Padded(std::to_string(side + 1), 6) << Padded(KindName(side), 9)
            << Padded(library.label, width) << library.sha256 << '\n';
    }
    out << "rule: more organisms alive at the end wins, as many is a draw; each seed is played "
        << sides << " times on the same world, the sides' places turned by one between its "
        << "games\n";
    if (interrupted) {
        out << "interrupted after " << scoring.GamesTaken() << " of " << options.Games()
            << " games; what follows covers the games finished\n";
    }
    out << "games: " << scoring.GamesTaken() << " of " << options.Games() << " ("
        << scoring.SetsTaken() << " of " << options.seeds
        << " seeds): " << scoring.GamesTaken() - scoring.GamesCrashed() - scoring.GamesHung()
        << " played, " << scoring.GamesCrashed() << " crashed, " << scoring.GamesHung()
        << " hung\n";
    out << "side     crashes       hangs  failed turns\n";
    const auto failureRow = [&out](const std::string& name, const SideFailures& failures) {
        char row[128];
        std::snprintf(row, sizeof row, "%-6s %9lld %11lld %13lld\n", name.c_str(),
                      static_cast<long long>(failures.crashes),
                      static_cast<long long>(failures.hangs),
                      static_cast<long long>(failures.failedTurns));
        out << row;
    };
    for (int side = 0; side < sides; ++side) {
        failureRow(std::to_string(side + 1), scoring.Failures()[static_cast<std::size_t>(side)]);
    }
    if (scoring.UnknownSide().crashes + scoring.UnknownSide().hangs > 0) {
        failureRow("?", scoring.UnknownSide());
    }
    if (scoring.SetsLeftOut() > 0) {
        out << "left out: " << scoring.SetsLeftOut()
            << " seeds with a game that crashed or hung, from every figure below\n";
    }
    if (scoring.SetsScored() == 0) {
        out << "no seed had all its games played to the end: no statistics\n";
        return out.str();
    }
    const char* set = sides == 2 ? "pairs" : "sets";
    for (int other = 1; other < sides; ++other) {
        const Comparison& comparison = scoring.Comparisons()[static_cast<std::size_t>(other - 1)];
        const Tally& tally = comparison.tally;
        out << "side 1 against side " << other + 1 << ", over " << tally.Sets() << " seeds:\n";
        out << "  games: " << comparison.wins << " wins, " << comparison.draws << " draws, "
            << comparison.losses << " losses\n";
        out << "  " << set << " by side 1's points of " << sides << ":";
        for (std::size_t k = 0; k < tally.Counts().size(); ++k) {
            out << (k == 0 ? " " : ", ") << Points(static_cast<int>(k)) << ": "
                << tally.Counts()[k];
        }
        out << '\n';
        out << "  score: " << WithInterval(tally.ScoreInterval(), 4) << '\n';
        out << "  Elo: " << WithInterval(EloInterval(tally), 1) << '\n';
        out << "  likelihood of superiority: " << Fixed(100 * LikelihoodOfSuperiority(tally), 1)
            << " %\n";
        out << "  alive, side 1 minus side " << other + 1
            << ", a game: " << WithInterval(comparison.aliveDifference.MeanInterval(), 2) << '\n';
    }
    out << "side bias: the side in Amber's place against the side in Cobalt's: "
        << scoring.PlaceWins() << " wins, " << scoring.PlaceDraws() << " draws, "
        << scoring.PlaceLosses() << " losses, score "
        << WithInterval(Within(scoring.PlaceBias().MeanInterval(), 0, 1), 4) << '\n';
    if (const std::optional<SprtSettings>& sprt = scoring.Sprt()) {
        out << "sprt: elo0 " << Fixed(sprt->elo0, 2) << ", elo1 " << Fixed(sprt->elo1, 2)
            << ", alpha " << Fixed(sprt->alpha, 3) << ", beta " << Fixed(sprt->beta, 3)
            << ", side 1 against side 2: ";
        switch (scoring.Decision()) {
            case SprtDecision::kAcceptH0:
                out << "H0 accepted at seed " << scoring.DecidedAtSeed();
                break;
            case SprtDecision::kAcceptH1:
                out << "H1 accepted at seed " << scoring.DecidedAtSeed();
                break;
            case SprtDecision::kContinue:
                out << "no decision";
                break;
        }
        out << " after " << scoring.SetsTaken() << " seeds, " << LlrText(scoring.Llr(), *sprt)
            << '\n';
        const Tally& tally = scoring.Comparisons().front().tally;
        if (const std::optional<std::int64_t> fixed = FixedSetsForSameStrength(tally, *sprt);
            fixed && tally.SetVariance() > 0) {
            out << "sprt: a test of a fixed number of seeds with the same elo0, elo1, alpha and "
                   "beta needs about "
                << *fixed << " seeds at this variance\n";
        }
    }
    return out.str();
}

}  // namespace torvasin::arena::match
