// The statistics of a match between two sides, over sets of games played on
// the same seed with the sides' places rotated (a pair of games for two
// kinds). Pure functions of the counts: no I/O, no state beyond the tallies.
//
// Every figure is defined on the sets, not on single games: the games of a
// set share a world, so they are not independent, and the set is the unit
// whose spread gives the intervals. With two games a set, the distribution
// of a set's score over 0, 1/4, 1/2, 3/4 and 1 is the pentanomial one.
#ifndef TORVASIN_ARENA_MATCH_STATISTICS_H
#define TORVASIN_ARENA_MATCH_STATISTICS_H

#include <cstdint>
#include <optional>
#include <vector>

namespace torvasin::arena::match {

// The two-sided 95 % normal quantile.
inline constexpr double kZ95 = 1.959963984540054;

// One game's outcome for a side against another, decided before the game is
// played: more organisms alive at the end is a win, as many a draw.
enum class Outcome { kLoss = 0, kDraw = 1, kWin = 2 };
Outcome Compare(std::int64_t aliveOwn, std::int64_t aliveOther);
// The outcome in half points: a loss 0, a draw 1, a win 2.
inline int HalfPoints(Outcome outcome) { return static_cast<int>(outcome); }

// A value with its 95 % interval.
struct Estimate {
    double value = 0;
    double low = 0;
    double high = 0;
    bool Holds(double x) const { return low <= x && x <= high; }
};

// The estimate with its interval kept within low and high (a score's
// within 0 and 1).
Estimate Within(const Estimate& estimate, double low, double high);

// Values that are whole multiples of 1/denominator: their sum is kept
// exactly, the sum of their squares in a double.
class Sample {
public:
    explicit Sample(std::int64_t denominator) : denominator_(denominator) {}
    // Adds numerator / denominator.
    void Add(std::int64_t numerator);
    std::int64_t Count() const { return count_; }
    double Mean() const;
    // The population variance of the values (0 for fewer than two).
    double Variance() const;
    // The mean with mean +- 1.96 standard errors, the error from the
    // sample's variance with n - 1; the interval is the mean alone for one
    // value.
    Estimate MeanInterval() const;

private:
    std::int64_t denominator_;
    std::int64_t count_ = 0;
    std::int64_t sum_ = 0;
    // The sum of squared numerators; summed in the order the values came,
    // which is seed order in a match.
    double squares_ = 0;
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
    // The variance of a set's score (its half points / (2 * games)), from
    // the counts.
    double SetVariance() const;
    // The score with its 95 % interval: score +- 1.96 * sqrt(variance /
    // sets), kept within 0 and 1.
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
// score interval's ends.
Estimate EloInterval(const Tally& tally);
// The likelihood of superiority: the probability that the side's true score
// is above 1/2, Phi((score - 1/2) / standard error); 1/2 without sets, and
// 0 or 1 when the sets do not vary.
double LikelihoodOfSuperiority(const Tally& tally);

// The standard normal distribution function and its inverse.
double NormalCdf(double x);
double NormalQuantile(double p);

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
SprtDecision Decide(double llr, const SprtSettings& sprt);

// Sets a test of the same strength needs when its size is fixed in advance:
// ((z(1 - alpha) + z(1 - beta)) / (s1 - s0))^2 * v, with v the variance of a
// set's score; rounded up. Nothing while the variance is not known (fewer
// than two sets).
std::optional<std::int64_t> FixedSetsForSameStrength(const Tally& tally, const SprtSettings& sprt);

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_STATISTICS_H
