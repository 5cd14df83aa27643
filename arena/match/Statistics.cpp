/*
 * Turns tallies of set scores and running samples into means with 95 % intervals, Elo differences
 * and the probability that one side is the stronger. Student's distribution rests on the
 * incomplete beta function, and both quantiles come from bisecting their distribution functions.
 * Sample and Tally reduce their values to a count, a mean and a variance, which BoundedMean makes
 * an interval of. Superiority then divides the interval's half-width by the quantile that made it,
 * so both must take that quantile from IntervalQuantile, which keeps its last answer for each
 * thread.
 */
#include "match/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace torvasin::arena::match {
namespace {

// The continued fraction of the regularized incomplete beta function
// (modified Lentz), for x below (a + 1) / (a + b + 2), where it converges
// fast.
double BetaFraction(double a, double b, double x) {
    constexpr double kTiny = 1e-300;
    // A denominator of 0 would break the recurrence, so a tiny number stands in for it, and its
    // effect cancels in the next product.
    const auto guard = [](double value) { return std::abs(value) < kTiny ? kTiny : value; };
    double c = 1;
    double d = 1 / guard(1 - (a + b) * x / (a + 1));
    double h = d;
    for (int m = 1; m <= 500; ++m) {
        const double twice = 2.0 * m;
        // Each pass applies two terms of the fraction, the even one here and the odd one below;
        // convergence is checked after the second.
        double step = m * (b - m) * x / ((a - 1 + twice) * (a + twice));
        d = 1 / guard(1 + step * d);
        c = guard(1 + step / c);
        h *= d * c;
        step = -(a + m) * (a + b + m) * x / ((a + twice) * (a + 1 + twice));
        d = 1 / guard(1 + step * d);
        c = guard(1 + step / c);
        const double change = d * c;
        h *= change;
        // Doubles next to 1 lie further apart than 1e-16, so this stops when the factor is exactly
        // 1; otherwise the 500 passes are the limit.
        if (std::abs(change - 1) < 1e-16) break;
    }
    return h;
}

// I_x(a, b).
double RegularizedBeta(double a, double b, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Computed in logarithms, since the gamma functions themselves overflow for large a or b. The
    // value is the same with a and b swapped and x replaced by 1 - x, so both branches use it.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
    // I_x(a, b) = 1 - I_(1-x)(b, a) moves x to the side where the fraction converges fast.
    return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

// The inverse of an increasing distribution function by bisection: slow
// next to a rational approximation, exact to the last bits, and called a
// few times a report.
template <typename Cdf>
double Inverse(double p, const Cdf& cdf) {
    if (p <= 0) return -std::numeric_limits<double>::infinity();
    if (p >= 1) return std::numeric_limits<double>::infinity();
    // The bracket doubles outwards until it holds p, with a stop before the doubles overflow. For
    // the normal 0.975, high goes from 1 to 2, as the distribution there is 0.841 and then 0.977.
    double low = -1;
    double high = 1;
    while (cdf(low) > p && low > -1e300) low *= 2;
    while (cdf(high) < p && high < 1e300) high *= 2;
    for (int i = 0; i < 400; ++i) {
        const double middle = 0.5 * (low + high);
        // No double is left between the ends, so further halving would change nothing.
        if (middle == low || middle == high) break;
        (cdf(middle) < p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

// The quantile that an interval of n values uses: t(0.975, n - 1), and
// the normal one for a single value (which has no variance of its own).
double IntervalQuantile(std::int64_t n) {
    // The last one asked for, kept: a report or a simulation asks for the
    // same n many times over.
    thread_local std::int64_t lastN = 0;
    thread_local double last = 0;
    // n must be at least 1: 0 marks an empty store and would return 0. Both callers deal with n <=
    // 0 before they get here.
    if (n != lastN) {
        last = n >= 2 ? StudentQuantile(1 - kTail, static_cast<double>(n - 1))
                      : NormalQuantile(1 - kTail);
        lastN = n;
    }
    return last;
}

// The interval of BoundedMean before it is kept within low and high.
Estimate Unclamped(std::int64_t n, double mean, double variance, double low, double high) {
    if (n >= 2 && variance > 0) {
        const double error = IntervalQuantile(n) * std::sqrt(variance / static_cast<double>(n));
        return {mean, mean - error, mean + error};
    }
    // Ten sets all won give a = 0.025^(1/10) = 0.69, hence the interval 0.69 to 1; a single value
    // has a = 0.025 and leaves nearly the whole range open.
    const double a = std::pow(kTail, 1.0 / static_cast<double>(n));
    return {mean, low + (mean - low) * a, high - (high - mean) * a};
}

}  // namespace

Outcome Compare(std::int64_t aliveOwn, std::int64_t aliveOther) {
    return aliveOwn > aliveOther ? Outcome::kWin
                                 : (aliveOwn == aliveOther ? Outcome::kDraw : Outcome::kLoss);
}

double AliveShare(std::int64_t aliveOwn, std::int64_t aliveOther) {
    const std::int64_t both = aliveOwn + aliveOther;
    return both == 0 ? 0.5 : static_cast<double>(aliveOwn) / static_cast<double>(both);
}

double StudentCdf(double t, double dof) {
    if (std::isinf(t)) return t > 0 ? 1 : 0;
    // The beta function gives the probability of both tails beyond |t|, and half of it is one
    // tail. A negative t returns that directly, without the digits lost in subtracting from 1.
    const double tail = 0.5 * RegularizedBeta(0.5 * dof, 0.5, dof / (dof + t * t));
    return t > 0 ? 1 - tail : tail;
}

double StudentQuantile(double p, double dof) {
    return Inverse(p, [dof](double t) { return StudentCdf(t, dof); });
}

// erfc keeps its precision far out in the lower tail, where 1 + erf would cancel to 0.
double NormalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double NormalQuantile(double p) { return Inverse(p, NormalCdf); }

Estimate BoundedMean(std::int64_t n, double mean, double variance, double low, double high) {
    if (n <= 0) return {0.5 * (low + high), low, high};
    const Estimate hull = Unclamped(n, mean, variance, low, high);
    // The t interval can pass the range: 0.9 and 1 have the mean 0.95 and an error of 12.706 *
    // 0.05 = 0.635, so high is cut from 1.585 to 1.
    return {mean, std::max(low, hull.low), std::min(high, hull.high)};
}

double Superiority(std::int64_t n, const Estimate& estimate, double middle) {
    if (n <= 0 || estimate.value == middle) return 0.5;
    const double quantile = IntervalQuantile(n);
    // The side facing the middle is measured, as the far one may have been cut at the range's end:
    // in that example it is only 0.05 wide.
    const double half =
        estimate.value > middle ? estimate.value - estimate.low : estimate.high - estimate.value;
    const double t = (estimate.value - middle) * quantile / half;
    return n >= 2 ? StudentCdf(t, static_cast<double>(n - 1)) : NormalCdf(t);
}

void Sample::Add(double value) {
    ++count_;
    const double deviation = value - mean_;
    mean_ += deviation / static_cast<double>(count_);
    // Uses the deviation from the old mean times that from the new one, so the mean must be
    // updated in between. For 1 and then 3 the mean goes from 1 to 2, squares_ becomes 2 * 1 = 2
    // and the variance 2.
    squares_ += deviation * (value - mean_);
}

double Sample::Variance() const {
    if (count_ < 2) return 0;
    return std::max(0.0, squares_) / static_cast<double>(count_ - 1);
}

Estimate Sample::MeanInterval() const {
    return BoundedMean(count_, Mean(), Variance(), low_, high_);
}

Tally::Tally(int gamesPerSet)
    : games_(gamesPerSet), counts_(static_cast<std::size_t>(2 * gamesPerSet + 1), 0) {
    if (gamesPerSet < 1) throw std::invalid_argument("a set has at least one game");
}

void Tally::Add(int halfPoints) {
    if (halfPoints < 0 || halfPoints > 2 * games_) {
        throw std::invalid_argument("a set's half points are 0 to twice its games");
    }
    // Bad input has thrown before either member changes, so sets_ stays the sum of counts_, which
    // the mean and the variance divide by.
    ++counts_[static_cast<std::size_t>(halfPoints)];
    ++sets_;
}

double Tally::Score() const {
    if (sets_ == 0) return 0.5;
    // Summed in integers, so rounding enters only at the division: counts 1, 0, 2, 0, 1 for two
    // games a set give 8 half points of 16, a score of 0.5.
    std::int64_t halfPoints = 0;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        halfPoints += static_cast<std::int64_t>(k) * counts_[k];
    }
    return static_cast<double>(halfPoints) / (2.0 * games_ * static_cast<double>(sets_));
}

double Tally::SetVariance() const {
    if (sets_ < 2) return 0;
    const double mean = Score();
    double sum = 0;
    for (std::size_t k = 0; k < counts_.size(); ++k) {
        const double deviation = static_cast<double>(k) / (2.0 * games_) - mean;
        sum += static_cast<double>(counts_[k]) * deviation * deviation;
    }
    return sum / static_cast<double>(sets_ - 1);
}

Estimate Tally::ScoreInterval() const { return BoundedMean(sets_, Score(), SetVariance(), 0, 1); }

double EloOfScore(double score) {
    if (score <= 0) return -std::numeric_limits<double>::infinity();
    if (score >= 1) return std::numeric_limits<double>::infinity();
    // A score of 0.75 gives -400 log10(1/3), about 191 Elo.
    return -400.0 * std::log10(1.0 / score - 1.0);
}

double ScoreOfElo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

Estimate EloInterval(const Tally& tally) {
    const Estimate score = tally.ScoreInterval();
    return {EloOfScore(score.value), EloOfScore(score.low), EloOfScore(score.high)};
}

double LikelihoodOfSuperiority(const Tally& tally) {
    return Superiority(tally.Sets(), tally.ScoreInterval(), 0.5);
}

}  // namespace torvasin::arena::match
