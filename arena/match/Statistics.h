// The statistics of a match between two sides, over sets of games played on
// the same seed with the sides' places rotated (a pair of games for two
// kinds). Pure functions of the counts: no I/O, no state beyond the tallies.
//
// Every figure is defined on the sets, not on single games: the games of a
// set share a world, so they are not independent, and the set is the unit
// whose spread gives the intervals. With two games a set, the distribution
// of a set's score over 0, 1/4, 1/2, 3/4 and 1 is the pentanomial one.
//
// One rule gives every interval of a mean (docs/match.md, "The
// statistics"): at the 95 % level, Student's t interval, mean +- t(0.975, n
// - 1) s / sqrt(n) with s^2 the sample variance (n - 1); where the values do
// not vary (or there is one), the exact interval of values all the same, so
// that no interval claims certainty that the values do not give.
#ifndef TORVASIN_ARENA_MATCH_STATISTICS_H
#define TORVASIN_ARENA_MATCH_STATISTICS_H

#include <cstdint>
#include <optional>
#include <vector>

namespace torvasin::arena::match {

// The level of every interval, and the share of each tail outside it.
inline constexpr double kLevel = 0.95;
inline constexpr double kTail = (1 - kLevel) / 2;

// One game's outcome for a side against another, decided before the game is
// played: more organisms alive at the end is a win, as many a draw.
enum class Outcome { kLoss = 0, kDraw = 1, kWin = 2 };
Outcome Compare(std::int64_t aliveOwn, std::int64_t aliveOther);
// The outcome in half points: a loss 0, a draw 1, a win 2.
inline int HalfPoints(Outcome outcome) { return static_cast<int>(outcome); }
// A side's share of the two sides' organisms alive: own / (own + other's),
// 1/2 when neither has any.
double AliveShare(std::int64_t aliveOwn, std::int64_t aliveOther);

// A value with its 95 % interval.
struct Estimate {
    double value = 0;
    double low = 0;
    double high = 0;
    bool Holds(double x) const { return low <= x && x <= high; }
};

// Student's t distribution with `dof` degrees of freedom (above 0), and its
// inverse; the standard normal distribution and its inverse.
double StudentCdf(double t, double dof);
double StudentQuantile(double p, double dof);
double NormalCdf(double x);
double NormalQuantile(double p);

// The mean of n values, each within [low, high], with its 95 % interval:
// Student's t interval from the sample variance, or, where that is 0 or n
// is 1, the exact interval of n values all equal to the mean, [low + (m -
// low) a, high - (high - m) a] with a = 0.025^(1/n) (the means of the
// distributions on [low, high] that give n values all equal to m with
// probability 2.5 % or more); kept within low and high. Nothing known (n =
// 0) is the whole range about its middle.
Estimate BoundedMean(std::int64_t n, double mean, double variance, double low, double high);

// The probability that the true mean is above `middle` for an estimate
// from n values: the t distribution's at (mean - middle) / e, where e is
// the interval's half-width on middle's side over its quantile; exactly
// 1/2 at the middle.
double Superiority(std::int64_t n, const Estimate& estimate, double middle);

// Values within [low, high], in the order they came (seed order in a
// match): their count, mean and sample variance (n - 1, Welford's sums).
class Sample {
public:
    Sample(double low, double high) : low_(low), high_(high) {}
    void Add(double value);
    std::int64_t Count() const { return count_; }
    double Mean() const { return count_ == 0 ? 0.5 * (low_ + high_) : mean_; }
    // The sample variance, with n - 1 (0 for fewer than two values).
    double Variance() const;
    // BoundedMean of the values.
    Estimate MeanInterval() const;
    double Low() const { return low_; }
    double High() const { return high_; }

private:
    double low_;
    double high_;
    std::int64_t count_ = 0;
    double mean_ = 0;
    double squares_ = 0;  // the sum of squared deviations from the mean
};

// The sets' scores of one side against another: counts[k] is the number of
// sets where the side made k half points of the set's 2 * games.
class Tally {
public:
    explicit Tally(int gamesPerSet);
    // A set where the side made these half points (0 to 2 * games).
    void Add(int halfPoints);
    int GamesPerSet() const { return games_; }
    std::int64_t Sets() const { return sets_; }
    const std::vector<std::int64_t>& Counts() const { return counts_; }
    // The mean score a game, 0 to 1 (0.5 without sets).
    double Score() const;
    // The sample variance (n - 1) of a set's score (its half points / (2 *
    // games)), from the counts; 0 for fewer than two sets.
    double SetVariance() const;
    // BoundedMean of the sets' scores, within 0 and 1.
    Estimate ScoreInterval() const;

private:
    int games_;
    std::int64_t sets_ = 0;
    std::vector<std::int64_t> counts_;
};

// The logistic Elo difference a score stands for, -400 log10(1 / s - 1):
// infinite at 0 and 1.
double EloOfScore(double score);
// The score an Elo difference stands for, 1 / (1 + 10^(-elo / 400)).
double ScoreOfElo(double elo);
// The Elo difference of the tally's score, its interval the Elo of the
// score interval's ends: finite on the side of 1/2 whenever there is a set.
Estimate EloInterval(const Tally& tally);
// The likelihood of superiority: Superiority of the score interval at 1/2;
// 1/2 without sets.
double LikelihoodOfSuperiority(const Tally& tally);

// A sequential probability ratio test of H0: elo = elo0 against H1: elo =
// elo1, with error rates alpha and beta, on the sets' scores in the order
// they were played.
struct SprtSettings {
    double elo0 = 0;
    double elo1 = 5;
    double alpha = 0.05;
    double beta = 0.05;
    // Wald's bounds: ln(beta / (1 - alpha)) and ln((1 - beta) / alpha).
    double LowerBound() const;
    double UpperBound() const;
};

enum class SprtDecision { kContinue, kAcceptH0, kAcceptH1 };

// The generalized log-likelihood ratio of the tally: with f the sets'
// frequencies over the scores x_k = k / (2 games), and p_i the distribution
// over the same scores that is most likely given f among those whose mean
// is s_i (the score of elo_i),
//   LLR = sets * sum_k f_k ln(p1_k / p0_k),
// where p_i,k = f_k / (1 + lambda_i (x_k - s_i)) and lambda_i makes the mean
// s_i. Each count is given a prior of 1e-3 sets, so that a tally whose sets
// all scored the same still has every score possible, and the ratio of a
// few sets stays modest.
double LogLikelihoodRatio(const Tally& tally, const SprtSettings& sprt);
// A continuous score within [0, 1] (the alive share) is tested as a tally
// of its values rounded to the nearest 1/40 (a Tally of kShareGames games,
// whose half points are 0 to 40), with the same ratio: no variance
// estimated from a few values, so its error rates hold from the first seed.
inline constexpr int kShareGames = 20;
int ShareHalfPoints(double share);
SprtDecision Decide(double llr, const SprtSettings& sprt);

// Sets a test of the same error rates at elo0 and elo1 needs when its size
// is fixed in advance: ((z(1 - alpha) + z(1 - beta)) / (s1 - s0))^2 * v,
// with v the variance of a set's score; rounded up. Nothing while the
// variance is not known or is 0.
std::optional<std::int64_t> FixedSetsForSameStrength(double variance, const SprtSettings& sprt);
// Wald's approximation of the sets the SPRT takes on average when the
// score is s0 (H0 true) and when it is s1, at the variance v: (E ln-bound)
// / (E step), a step's mean -+ (s1 - s0)^2 / (2 v).
struct SprtLengths {
    double underH0 = 0;
    double underH1 = 0;
};
std::optional<SprtLengths> ExpectedSprtSets(double variance, const SprtSettings& sprt);

// The bias of the score at the SPRT's stop: tests run again from a
// distribution equal to the one observed (the tally's frequencies), each to
// its decision or to `limit` sets, with a generator seeded by `seed`; the
// mean of the score at the stop minus the distribution's own mean.
double SprtScoreBias(const Tally& tally, const SprtSettings& sprt, std::int64_t limit,
                     std::uint64_t seed, int runs);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_STATISTICS_H
