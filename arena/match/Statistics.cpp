/*
 * Turns the results of sets into scores, intervals, Elo figures and a sequential test's decision.
 * Tally keeps one count for each half-point total a set can have, and score, variance and
 * log-likelihood ratio are worked out afresh from those counts when asked for. Sample keeps
 * running sums of single values instead and can't give the values back. The test takes two steps:
 * LogLikelihoodRatio reduces a tally to one number, and Decide compares it with the two bounds of
 * SprtSettings.
 */
#include "match/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace torvasin::arena::match {
namespace {

// The prior every count of a tally gets in the test's variance.
constexpr double kPriorSets = 1e-3;

}  // namespace

Outcome Compare(std::int64_t aliveOwn, std::int64_t aliveOther) {
    return aliveOwn > aliveOther ? Outcome::kWin
                                 : (aliveOwn == aliveOther ? Outcome::kDraw : Outcome::kLoss);
}

Estimate Within(const Estimate& estimate, double low, double high) {
    return {estimate.value, std::max(low, estimate.low), std::min(high, estimate.high)};
}

void Sample::Add(std::int64_t numerator) {
    ++count_;
    sum_ += numerator;
    // Converted before multiplying, so that a large numerator's square can't overflow the 64-bit
    // integer.
    squares_ += static_cast<double>(numerator) * static_cast<double>(numerator);
}

double Sample::Mean() const {
    if (count_ == 0) return 0;
    return static_cast<double>(sum_) / static_cast<double>(count_) /
           static_cast<double>(denominator_);
}

double Sample::Variance() const {
    if (count_ < 2) return 0;
    const auto n = static_cast<double>(count_);
    const double mean = static_cast<double>(sum_) / n;
    // Rounding can leave this difference slightly below 0 when the values are nearly equal, and
    // MeanInterval would then take the root of a negative number. Numerators 1 and 3 give 10 / 2 -
    // 2 * 2 = 1.
    const double variance = std::max(0.0, squares_ / n - mean * mean);
    // The sums hold numerators, so a squared quantity is divided by the denominator twice.
    return variance / (static_cast<double>(denominator_) * static_cast<double>(denominator_));
}

Estimate Sample::MeanInterval() const {
    const double mean = Mean();
    if (count_ < 2) return {mean, mean, mean};
    const auto n = static_cast<double>(count_);
    // The factor n / (n - 1) turns the population variance into the sample's, and the last
    // division by n makes it the variance of the mean. Values 1 and 3 with denominator 1 give 1 *
    // 2 / 1 / 2 = 1, so the interval is 2 +- 1.96.
    const double error = std::sqrt(Variance() * n / (n - 1) / n);
    return {mean, mean - kZ95 * error, mean + kZ95 * error};
}

Tally::Tally(int gamesPerSet)
    : games_(gamesPerSet), counts_(static_cast<std::size_t>(2 * gamesPerSet + 1), 0) {
    if (gamesPerSet < 1) throw std::invalid_argument("a set has at least one game");
}

void Tally::Add(int halfPoints) {
    // Checked before either counter moves, so a rejected set leaves the tally as it was and the
    // counts keep adding up to sets_.
    if (halfPoints < 0 || halfPoints > 2 * games_) {
        throw std::invalid_argument("a set's half points are 0 to twice its games");
    }
    ++counts_[static_cast<std::size_t>(halfPoints)];
    ++sets_;
}

double Tally::Score() const {
    if (sets_ == 0) return 0.5;
    std::int64_t halfPoints = 0;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        halfPoints += static_cast<std::int64_t>(k) * counts_[k];
    }
    // With two games a set, one set of 3 half points and one of 2 give 5 / (4 * 2) = 0.625.
    return static_cast<double>(halfPoints) / (2.0 * games_ * static_cast<double>(sets_));
}

double Tally::SetVariance() const {
    if (sets_ == 0) return 0;
    const double mean = Score();
    double sum = 0;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        const double deviation = static_cast<double>(k) / (2.0 * games_) - mean;
        sum += static_cast<double>(counts_[k]) * deviation * deviation;
    }
    return sum / static_cast<double>(sets_);
}

Estimate Tally::ScoreInterval() const {
    const double score = Score();
    if (sets_ == 0) return {score, 0, 1};
    // Divides by the number of sets without the n - 1 correction that Sample::MeanInterval
    // applies.
    const double error = std::sqrt(SetVariance() / static_cast<double>(sets_));
    return {score, std::max(0.0, score - kZ95 * error), std::min(1.0, score + kZ95 * error)};
}

double EloOfScore(double score) {
    if (score <= 0) return -std::numeric_limits<double>::infinity();
    if (score >= 1) return std::numeric_limits<double>::infinity();
    // A score of 0.75 gives 1 / 0.75 - 1 = 1/3, and so about +191 Elo.
    return -400.0 * std::log10(1.0 / score - 1.0);
}

double ScoreOfElo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

Estimate EloInterval(const Tally& tally) {
    const Estimate score = tally.ScoreInterval();
    // EloOfScore rises with the score, so the ends keep their order; an end at 0 or 1 becomes
    // infinite.
    return {EloOfScore(score.value), EloOfScore(score.low), EloOfScore(score.high)};
}

// The complementary error function keeps its precision far out in the lower tail, where 1 + erf
// would cancel to nearly nothing.
double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double NormalQuantile(double p) {
    if (p <= 0) return -std::numeric_limits<double>::infinity();
    if (p >= 1) return std::numeric_limits<double>::infinity();
    // Bisection on the distribution function: slow next to a rational
    // approximation, exact to the last bits, and called a few times a match.
    double low = -40;
    double high = 40;
    // The root stays between low and high throughout. Beyond 8 in magnitude neighbouring doubles
    // lie more than 1e-15 apart, so there the count of 200 ends the loop.
    for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
        const double middle = 0.5 * (low + high);
        (NormalCdf(middle) < p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

double LikelihoodOfSuperiority(const Tally& tally) {
    const double score = tally.Score();
    if (tally.Sets() == 0) return 0.5;
    const double error = std::sqrt(tally.SetVariance() / static_cast<double>(tally.Sets()));
    // Without spread the division below would give an infinity, or 0 / 0 at a score of exactly
    // 1/2.
    if (error == 0) return score > 0.5 ? 1.0 : (score < 0.5 ? 0.0 : 0.5);
    return NormalCdf((score - 0.5) / error);
}

// With alpha and beta both 0.05 the bounds are ln(0.05 / 0.95) = -2.94 and its mirror image,
// +2.94.
double SprtSettings::LowerBound() const { return std::log(beta / (1 - alpha)); }
double SprtSettings::UpperBound() const { return std::log((1 - beta) / alpha); }

namespace {

// The distribution over the scores that is most likely given the
// frequencies among those with mean `score`: f_k / (1 + lambda (x_k -
// score)), lambda found by bisection, where the mean falls as lambda grows.
std::vector<double> MostLikelyWithMean(const std::vector<double>& frequencies,
                                       const std::vector<double>& scores, double score) {
    // The target score must lie strictly between the least and the largest of scores; otherwise
    // one of these stays 0 and the divisions below have no finite result.
    double below = 0;  // the least x_k - score, below 0
    double above = 0;  // the largest, above 0
    for (const double x : scores) {
        below = std::min(below, x - score);
        above = std::max(above, x - score);
    }
    // 1 + lambda (x_k - score) stays above 0 for lambda in (-1/above, -1/below).
    double low = -1 / above;
    double high = -1 / below;
    // The mean's distance from the target for a given lambda. Each term falls as lambda grows, and
    // with positive frequencies the sum runs from large positive to large negative across the
    // interval, so it has exactly one root.
    const auto mean = [&](double lambda) {
        double sum = 0;
        for (std::size_t k = 0; k < scores.size(); ++k) {
            sum += frequencies[k] * (scores[k] - score) / (1 + lambda * (scores[k] - score));
        }
        return sum;
    };
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        // No double is left between the two ends, so further halving would change nothing.
        if (middle == low || middle == high) break;
        (mean(middle) > 0 ? low : high) = middle;
    }
    const double lambda = 0.5 * (low + high);
    std::vector<double> likely(scores.size());
    for (std::size_t k = 0; k < scores.size(); ++k) {
        // At the root these add up to 1 without being normalized: f / (1 + lambda d) equals f -
        // lambda f d / (1 + lambda d), and the second part sums to 0.
        likely[k] = frequencies[k] / (1 + lambda * (scores[k] - score));
    }
    return likely;
}

}  // namespace

double LogLikelihoodRatio(const Tally& tally, const SprtSettings& sprt) {
    if (tally.Sets() == 0) return 0;
    const std::vector<std::int64_t>& counts = tally.Counts();
    const double total =
        static_cast<double>(tally.Sets()) + kPriorSets * static_cast<double>(counts.size());
    std::vector<double> frequencies;
    std::vector<double> scores;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        // The prior enters both here and in total, so the frequencies add up to 1 and none is 0.
        // With ten sets of two games, an empty count becomes 0.001 / 10.005.
        frequencies.push_back((static_cast<double>(counts[k]) + kPriorSets) / total);
        scores.push_back(static_cast<double>(k) / (2.0 * tally.GamesPerSet()));
    }
    const std::vector<double> p0 = MostLikelyWithMean(frequencies, scores, ScoreOfElo(sprt.elo0));
    const std::vector<double> p1 = MostLikelyWithMean(frequencies, scores, ScoreOfElo(sprt.elo1));
    double ratio = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        ratio += frequencies[k] * std::log(p1[k] / p0[k]);
    }
    // Scaled by the sets really played, without the prior's share.
    return static_cast<double>(tally.Sets()) * ratio;
}

SprtDecision Decide(double llr, const SprtSettings& sprt) {
    if (llr >= sprt.UpperBound()) return SprtDecision::kAcceptH1;
    if (llr <= sprt.LowerBound()) return SprtDecision::kAcceptH0;
    return SprtDecision::kContinue;
}

std::optional<std::int64_t> FixedSetsForSameStrength(const Tally& tally, const SprtSettings& sprt) {
    if (tally.Sets() < 2) return std::nullopt;
    // With both error rates 0.05, z is 1.645 + 1.645 = 3.29. For Elo 0 against 5 the gap is about
    // 0.0072, so a set variance of 0.03 asks for about 6,270 sets.
    const double z = NormalQuantile(1 - sprt.alpha) + NormalQuantile(1 - sprt.beta);
    const double gap = ScoreOfElo(sprt.elo1) - ScoreOfElo(sprt.elo0);
    const double sets = z * z * tally.SetVariance() / (gap * gap);
    return static_cast<std::int64_t>(std::ceil(sets));
}

}  // namespace torvasin::arena::match
