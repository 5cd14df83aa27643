// The SPRT of Statistics.h: its ratios, the fixed test and Wald's lengths
// beside it, and the bias of the score where it stops.
#include <algorithm>
#include <cmath>
#include <random>

#include "match/Statistics.h"

namespace torvasin::arena::match {
namespace {

// Added to each count, so it must stay above 0: with a zero frequency at the lowest or highest
// score, the sum that MostLikelyWithMean bisects need not change sign between the bracket's ends,
// and a score not seen yet would put 0 / 0 in the logarithm.
constexpr double kPriorSets = 1e-3;

// The distribution over the scores that is most likely given the
// frequencies among those with mean `score`: f_k / (1 + lambda (x_k -
// score)), lambda found by bisection, where the mean falls as lambda grows.
std::vector<double> MostLikelyWithMean(const std::vector<double>& frequencies,
                                       const std::vector<double>& scores, double score) {
    double below = 0;  // the least x_k - score, below 0
    double above = 0;  // the largest, above 0
    // The score must lie strictly between the least and the largest of the scores, or one of the
    // two bounds stays 0 and the bracket made from it is infinite.
    for (const double x : scores) {
        below = std::min(below, x - score);
        above = std::max(above, x - score);
    }
    // 1 + lambda (x_k - score) stays above 0 for lambda in (-1/above, -1/below).
    double low = -1 / above;
    double high = -1 / below;
    const auto mean = [&](double lambda) {
        double sum = 0;
        for (std::size_t k = 0; k < scores.size(); ++k) {
            sum += frequencies[k] * (scores[k] - score) / (1 + lambda * (scores[k] - score));
        }
        // This is the mean minus the wanted score. It falls from plus infinity at low to minus
        // infinity at high, so there is one root, and a positive sum means that lambda is still
        // too small.
        return sum;
    };
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        if (middle == low || middle == high) break;
        (mean(middle) > 0 ? low : high) = middle;
    }
    const double lambda = 0.5 * (low + high);
    std::vector<double> likely(scores.size());
    for (std::size_t k = 0; k < scores.size(); ++k) {
        // No scaling is needed: at the root, these weights sum to the sum of the frequencies,
        // which is 1.
        likely[k] = frequencies[k] / (1 + lambda * (scores[k] - score));
    }
    return likely;
}

// A number in [0, 1) from the generator's top 53 bits: the same on every
// platform, as the standard's distributions are not.
double Uniform(std::mt19937_64& random) {
    // The 53 bits fit a double exactly and the factor is 2^-53, so the largest result is 1 - 2^-53
    // and 1 itself cannot come out.
    return static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

// With alpha and beta at 0.05, the bounds are ln(0.05 / 0.95) = -2.944 and ln(0.95 / 0.05) =
// 2.944.
double SprtSettings::LowerBound() const { return std::log(beta / (1 - alpha)); }
double SprtSettings::UpperBound() const { return std::log((1 - beta) / alpha); }

double LogLikelihoodRatio(const Tally& tally, const SprtSettings& sprt) {
    if (tally.Sets() == 0) return 0;
    const std::vector<std::int64_t>& counts = tally.Counts();
    // The total holds the prior of each score too, so that the frequencies sum to 1: ten sets of
    // two games give 10 + 5 * 0.001 = 10.005.
    const double total =
        static_cast<double>(tally.Sets()) + kPriorSets * static_cast<double>(counts.size());
    std::vector<double> frequencies;
    std::vector<double> scores;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        frequencies.push_back((static_cast<double>(counts[k]) + kPriorSets) / total);
        scores.push_back(static_cast<double>(k) / (2.0 * tally.GamesPerSet()));
    }
    const std::vector<double> p0 = MostLikelyWithMean(frequencies, scores, ScoreOfElo(sprt.elo0));
    const std::vector<double> p1 = MostLikelyWithMean(frequencies, scores, ScoreOfElo(sprt.elo1));
    double ratio = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        ratio += frequencies[k] * std::log(p1[k] / p0[k]);
    }
    // The factor is the number of sets played, without the priors' weight.
    return static_cast<double>(tally.Sets()) * ratio;
}

int ShareHalfPoints(double share) {
    // lround takes halves away from 0: a share of 0.3125 is 12.5 half points and becomes 13.
    return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 2 * kShareGames));
}

SprtDecision Decide(double llr, const SprtSettings& sprt) {
    if (llr >= sprt.UpperBound()) return SprtDecision::kAcceptH1;
    if (llr <= sprt.LowerBound()) return SprtDecision::kAcceptH0;
    return SprtDecision::kContinue;
}

std::optional<std::int64_t> FixedSetsForSameStrength(double variance, const SprtSettings& sprt) {
    // Written as a negation so that a NaN variance gives nothing as well.
    if (!(variance > 0)) return std::nullopt;
    const double z = NormalQuantile(1 - sprt.alpha) + NormalQuantile(1 - sprt.beta);
    const double gap = ScoreOfElo(sprt.elo1) - ScoreOfElo(sprt.elo0);
    // For 0 against 5 Elo, both error rates 0.05 and a variance of 0.05: z = 3.290, gap =
    // 0.007195, and about 10,450 sets.
    return static_cast<std::int64_t>(std::ceil(z * z * variance / (gap * gap)));
}

std::optional<SprtLengths> ExpectedSprtSets(double variance, const SprtSettings& sprt) {
    if (!(variance > 0)) return std::nullopt;
    const double gap = ScoreOfElo(sprt.elo1) - ScoreOfElo(sprt.elo0);
    const double step = gap * gap / (2 * variance);
    const double lower = sprt.LowerBound();
    const double upper = sprt.UpperBound();
    // Under H0 the walk drifts down by step a set, hence the minus. In the example of the fixed
    // test, the mean end is 0.95 * -2.944 + 0.05 * 2.944 = -2.650 and a step 0.000518, so about
    // 5,120 sets.
    return SprtLengths{((1 - sprt.alpha) * lower + sprt.alpha * upper) / -step,
                       (sprt.beta * lower + (1 - sprt.beta) * upper) / step};
}

double SprtScoreBias(const Tally& tally, const SprtSettings& sprt, std::int64_t limit,
                     std::uint64_t seed, int runs) {
    if (tally.Sets() == 0 || runs <= 0) return 0;
    // One generator serves all the runs in turn, so a seed gives the same bias again.
    std::mt19937_64 random(seed);
    std::vector<double> cumulative;
    double sum = 0;
    for (const std::int64_t count : tally.Counts()) {
        sum += static_cast<double>(count);
        cumulative.push_back(sum / static_cast<double>(tally.Sets()));
    }
    double bias = 0;
    for (int run = 0; run < runs; ++run) {
        Tally again(tally.GamesPerSet());
        while (again.Sets() < limit) {
            const double u = Uniform(random);
            int k = 0;
            // Counts 1, 0, 2, 0, 1 make the cumulative shares 0.25, 0.25, 0.75, 0.75, 1. A draw of
            // 0.25 passes k = 0 and k = 1 and stops at 2: the >= keeps a score that was not
            // observed from being drawn.
            while (k + 1 < static_cast<int>(cumulative.size()) &&
                   u >= cumulative[static_cast<std::size_t>(k)])
                ++k;
            again.Add(k);
            if (Decide(LogLikelihoodRatio(again, sprt), sprt) != SprtDecision::kContinue) break;
        }
        bias += again.Score() - tally.Score();
    }
    return bias / runs;
}

}  // namespace torvasin::arena::match
