/*
 * Turns the counters of a finished or interrupted match into the text of its report. FormatReport
 * fills one string stream from top to bottom: heading and libraries, the rules in force, totals
 * and failures, then a block for each rival of side 1, the side bias and, if an SPRT was set, its
 * lines. The numbers come from Scoring and the functions of match/Statistics.h; the helpers here
 * pick the lines that apply and fix the decimals. Nothing is kept between calls.
 */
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
    // Infinities are caught first because printf would write the positive one as "inf", without
    // its sign.
    if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    std::string result = text;
    // The test reads the rounded text, not x: -0.004 at 2 decimals prints as "-0.00", which holds
    // nothing but "-", "0" and ".", and becomes "0.00"; -0.01 keeps its sign because of the 1.
    if (result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) {
        result.erase(0, 1);
    }
    return result;
}

// "0.3090 [0.2888, 0.3292] (95 %)": every figure with its interval and its
// level.
std::string WithInterval(const Estimate& estimate, int decimals) {
    return Fixed(estimate.value, decimals) + " [" + Fixed(estimate.low, decimals) + ", " +
           Fixed(estimate.high, decimals) + "] (95 %)";
}

// Works in integers, so no rounding enters: 3 half points give "1.5" and 4 give "2".
std::string Points(int halfPoints) {
    return halfPoints % 2 == 0 ? std::to_string(halfPoints / 2)
                               : std::to_string(halfPoints / 2) + ".5";
}

}  // namespace

std::string Percent(double p) {
    // The limits sit where one decimal would round to 100.0 or 0.0: 0.9996 would print as "100.0
    // %", while 0.9994 still prints as "99.9 %".
    if (p >= 0.9995) return "> 99.9 %";
    if (p <= 0.0005) return "< 0.1 %";
    return Fixed(100 * p, 1) + " %";
}

std::string Padded(const std::string& text, std::size_t width) {
    // A text exactly `width` long takes width + 1 characters, so that the next column does not run
    // into it.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string LlrText(double llr, const SprtSettings& sprt) {
    return "LLR " + Fixed(llr, 2) + " in [" + Fixed(sprt.LowerBound(), 2) + ", " +
           Fixed(sprt.UpperBound(), 2) + "]";
}

namespace {

// The seed of the simulations that measure the SPRT's bias, and how many
// tests they run: fixed, so that the report is the same wherever it is
// made.
constexpr std::uint64_t kBiasSeed = 1;
// Changing this count or the seed changes the bias figure printed for the same match.
constexpr int kBiasRuns = 400;

// The printf widths below must match this heading: 6 + 1 + 9 characters end under "crashes", and
// each later column adds one space and its own width.
void FailureRows(std::ostream& out, const Scoring& scoring) {
    out << "side     crashes       hangs  violations  failed turns\n";
    const auto row = [&out](const std::string& name, const SideFailures& failures) {
        // The cast is there because %lld takes a long long, which std::int64_t need not be on
        // every platform.
        const auto of = [&failures](GameEnd end) {
            return static_cast<long long>(failures.ends[static_cast<std::size_t>(end)]);
        };
        char text[160];
        std::snprintf(text, sizeof text, "%-6s %9lld %11lld %11lld %13lld\n", name.c_str(),
                      of(GameEnd::kCrashed), of(GameEnd::kHung), of(GameEnd::kViolation),
                      static_cast<long long>(failures.failedTurns));
        out << text;
    };
    for (int side = 0; side < scoring.Sides(); ++side) {
        row(std::to_string(side + 1), scoring.Failures()[static_cast<std::size_t>(side)]);
    }
    // Games that ended for no known side get a row only when there are some. Its failed turns are
    // 0, because Scoring::Add books those to numbered sides alone.
    if (scoring.UnknownSide().Forfeited() > 0) row("?", scoring.UnknownSide());
}

// `other` is a side's index, from 1: other = 1 reads Comparisons()[0] and prints as side 2. Wins,
// draws and losses come from scored seeds only, so they add up to tally.Sets() times the number of
// sides: 10 seeds with 3 sides make 30 games.
void ComparisonLines(std::ostream& out, const Scoring& scoring, int other) {
    const int sides = scoring.Sides();
    const Comparison& comparison = scoring.Comparisons()[static_cast<std::size_t>(other - 1)];
    const Tally& tally = comparison.tally;
    const std::string rival = std::to_string(other + 1);
    out << "side 1 against side " << rival << ", over " << tally.Sets() << " seeds:\n";
    out << "  games: " << comparison.wins << " wins, " << comparison.draws << " draws, "
        << comparison.losses << " losses";
    if (comparison.winsByForfeit + comparison.lossesByForfeit > 0) {
        out << "; by forfeit " << comparison.winsByForfeit << " of the wins and "
            << comparison.lossesByForfeit << " of the losses";
    }
    out << '\n';
    // The words follow the cause. Under kExclude, one game that was not played to its end drops
    // the seed; under kLoss only a game ended by a third side or an unknown one does.
    if (comparison.setsLeftOut > 0) {
        out << "  left out: " << comparison.setsLeftOut << " seeds with a game that "
            << (scoring.ForfeitRule() == Forfeits::kExclude ? "a side's turn ended"
                                                            : "ended with no result for the two")
            << '\n';
    }
    // Without a scored seed there is nothing to take a mean or an interval of, so the block ends
    // after the counts that explain why.
    if (tally.Sets() == 0) {
        out << "  no seed with a result for the two: no statistics\n";
        return;
    }
    out << "  " << (sides == 2 ? "pairs" : "sets") << " by side 1's points of " << sides << ":";
    // The index k is a set's total in half points: with two sides, k = 3 is labelled 1.5, a win
    // and a draw.
    for (std::size_t k = 0; k < tally.Counts().size(); ++k) {
        out << (k == 0 ? " " : ", ") << Points(static_cast<int>(k)) << ": " << tally.Counts()[k];
    }
    out << '\n';
    out << "  score: " << WithInterval(tally.ScoreInterval(), 4) << '\n';
    out << "  Elo: " << WithInterval(EloInterval(tally), 1) << '\n';
    out << "  likelihood of superiority: " << Percent(LikelihoodOfSuperiority(tally)) << '\n';
    out << "  alive share, side 1's of the two sides' alive, a game: "
        << WithInterval(comparison.share.MeanInterval(), 4) << '\n';
    const Sample& alive = comparison.aliveDifference;
    // The difference is gathered only from seeds whose games were all played, so under kLoss it
    // can cover fewer seeds than the tally. The line then gives its own count, and it is dropped
    // at zero.
    if (alive.Count() > 0) {
        out << "  alive, side 1 minus side " << rival << ", a game";
        if (alive.Count() != tally.Sets()) {
            out << " (the " << alive.Count() << " seeds with every game played)";
        }
        out << ": " << WithInterval(alive.MeanInterval(), 2) << '\n';
    }
}

void SideBiasLine(std::ostream& out, const Scoring& scoring) {
    // Only seeds with every game played enter the place bias, so without one there is no figure to
    // print.
    if (scoring.SetsPlayed() == 0) return;
    const std::string score = WithInterval(scoring.PlaceBias().MeanInterval(), 4);
    // With two sides the counts are games, two a seed. With more, each side adds one comparison a
    // seed, so 3 sides over 10 seeds give 30.
    if (scoring.Sides() == 2) {
        out << "side bias: the side in Amber's place against the side in Cobalt's: "
            << scoring.PlaceWins() << " wins, " << scoring.PlaceDraws() << " draws, "
            << scoring.PlaceLosses() << " losses, score " << score << '\n';
        return;
    }
    out << "side bias: each side in Amber's place against itself in Cobalt's, with the same "
           "opponents (strengths cancel), over "
        << scoring.SetsPlayed() << " seeds: " << scoring.PlaceWins() << " more points, "
        << scoring.PlaceDraws() << " as many, " << scoring.PlaceLosses() << " fewer; score "
        << score << '\n';
}

// Dereferences the optional settings, so the caller must first check that an SPRT is set. The
// figures below have to come from the tally the test ran on: the share tally under kShare,
// otherwise the first comparison's.
void SprtLines(std::ostream& out, const MatchOptions& options, const Scoring& scoring) {
    const SprtSettings& sprt = *scoring.Sprt();
    const bool share = scoring.Score() == ScoreKind::kShare;
    out << "sprt: elo0 " << Fixed(sprt.elo0, 2) << ", elo1 " << Fixed(sprt.elo1, 2) << ", alpha "
        << Fixed(sprt.alpha, 3) << ", beta " << Fixed(sprt.beta, 3)
        << (share ? ", on the alive share (its hypotheses the scores of the Elos)" : "")
        << ", side 1 against side 2: ";
    // The deciding seed is printed only in the two accepting cases, because it stays 0 until a
    // decision falls.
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
    out << " after " << scoring.SetsTaken() << " seeds, " << LlrText(scoring.Llr(), sprt) << '\n';
    const Comparison& first = scoring.Comparisons().front();
    // The bias comes from stopping at a bound, so an undecided test skips the simulations.
    if (scoring.Decision() != SprtDecision::kContinue) {
        const Tally& tested = share ? scoring.ShareTally() : first.tally;
        const double bias = SprtScoreBias(tested, sprt, options.seeds, kBiasSeed, kBiasRuns);
        const double estimate = tested.Score();
        out << "sprt: the test stopped where its ratio crossed a bound, which biases the "
            << (share ? "alive share" : "score") << " above and narrows its interval's cover "
            << "below 95 %; the same test run " << kBiasRuns
            << " times on these seeds' own distribution (mean " << Fixed(estimate, 4) << ") stops "
            << Fixed(bias, 4) << " from that mean on average, its bias there\n";
    }
    const double variance = (share ? scoring.ShareTally() : first.tally).SetVariance();
    const std::optional<std::int64_t> fixed = FixedSetsForSameStrength(variance, sprt);
    const std::optional<SprtLengths> lengths = ExpectedSprtSets(variance, sprt);
    // The sentence sets the two lengths side by side, so it is left out when either has no value.
    // Expected lengths are rounded up to whole seeds: 120.2 prints as 121.
    if (fixed && lengths) {
        out << "sprt: at this variance, a test of a fixed number of seeds with the same error "
               "rates at elo0 and elo1 needs "
            << *fixed << " seeds; this SPRT takes about "
            << static_cast<std::int64_t>(std::ceil(lengths->underH0)) << " on average when H0 "
            << "holds and " << static_cast<std::int64_t>(std::ceil(lengths->underH1))
            << " when H1 does (Wald), fewer when the truth is far from both\n";
    }
}

}  // namespace

// `libraries` is indexed by side, so it needs an entry for each side, in side order.
std::string FormatReport(const MatchOptions& options, const std::vector<SideLibrary>& libraries,
                         const Scoring& scoring, bool interrupted) {
    std::ostringstream out;
    const int sides = options.Sides();
    out << kProgram << " match: " << MatchHeading(options) << '\n';
    out << "version: " << kProgram << ' ' << Version() << '\n';
    out << "command: " << MatchCommand(options) << '\n';
    out << "sandbox: " << host::sandbox::KindText(options.sandbox.Kind()) << '\n';
    // The column is the longest label plus two spaces, and at least one wider than its heading of
    // 7 letters: a label of 12 characters makes it 14.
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
    out << (scoring.ForfeitRule() == Forfeits::kLoss
                ? "forfeits: a game that a side's own turn ended (its crash, hang or sandbox "
                  "violation) is its loss against every other side, with an alive share of 0\n"
                : "forfeits: a seed with a game that a side's own turn ended (its crash, hang "
                  "or sandbox violation) is left out\n");
    out << "intervals: 95 %, over seeds: of a mean, Student's t interval (the sample "
           "variance, n - 1), or where the seeds do not vary the exact interval of values all "
           "the same; Elo from the score's ends; the likelihood of superiority from the same t\n";
    if (interrupted) {
        out << "interrupted after " << scoring.GamesTaken() << " of " << options.Games()
            << " games; what follows covers the games finished\n";
    }
    // These totals count every game taken, those of an unfinished seed too, while the comparisons
    // below rest on complete seeds: 7 games with 3 sides show as 7 games but 2 seeds.
    out << "games: " << scoring.GamesTaken() << " of " << options.Games() << " ("
        << scoring.SetsTaken() << " of " << options.seeds
        << " seeds): " << scoring.GamesEnded(GameEnd::kPlayed) << " played, "
        << scoring.GamesEnded(GameEnd::kCrashed) << " crashed, "
        << scoring.GamesEnded(GameEnd::kHung) << " hung, "
        << scoring.GamesEnded(GameEnd::kViolation) << " broke a sandbox rule\n";
    FailureRows(out, scoring);
    for (int other = 1; other < sides; ++other) ComparisonLines(out, scoring, other);
    SideBiasLine(out, scoring);
    // This check is what lets SprtLines read the settings without one of its own.
    if (scoring.Sprt()) SprtLines(out, options, scoring);
    return out.str();
}

}  // namespace torvasin::arena::match
