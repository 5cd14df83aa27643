/*
 * Turns seed results into Elo ratings relative to an anchor, with intervals and the share of draws
 * in which one entrant rates above another. Pairings condenses the results once; Fit then finds
 * the ratings under which expected scores best match the points. RateLeague fits all seeds for the
 * central ratings, then refits on seeds drawn with replacement to see how far the ratings move.
 * ModelErrors supplies an interval from the fit itself where the draws show no spread. Fitting
 * works in natural units, where the odds are exp(difference), and ratings leave it in Elo.
 */
#include "league/Ratings.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

namespace torvasin::arena::league {
namespace {

// One natural unit is about 173.7 Elo, so the cap of 2 units on a step in Fit is about 347 Elo. A
// lead of 400 Elo is ln 10 units: odds of 10 to 1, an expected score of 10/11.
constexpr double kEloPerNatural = 400 / 2.302585092994046;  // 400 / ln 10

// Points and games by pairing (a < b), the prior's drawn game included.
struct PairTotals {
    int a, b;
    double points;  // a's
    double games;
};

// The results gathered by pairing once, so that each bootstrap draw only
// weighs them.
class Pairings {
public:
    // Turns each result so that the lower index comes first, which puts a against b and b against
    // a in one total. A result with a = 3, b = 1 and 1.5 points of 2 games becomes 0.5 points for
    // entrant 1 in the pair (1, 3).
    explicit Pairings(const std::vector<SeedResult>& results) {
        std::map<std::pair<int, int>, std::size_t> index;
        for (const SeedResult& result : results) {
            if (result.games == 0) continue;
            const bool flip = result.a > result.b;
            const int a = flip ? result.b : result.a;
            const int b = flip ? result.a : result.b;
            // The size before the push is the new pair's index. The prior of half a point in one
            // game keeps a clean sweep finite: 2 wins of 2 become 2.5 of 3, odds of 5 to 1, or
            // about 280 Elo between two entrants alone.
            const auto [at, fresh] = index.try_emplace({a, b}, pairs_.size());
            if (fresh) pairs_.push_back({a, b, 0.5, 1});
            entries_.push_back({at->second, static_cast<std::size_t>(result.seed),
                                flip ? result.games - result.points : result.points,
                                static_cast<double>(result.games)});
        }
    }
    // Null weights count each seed once. Otherwise a seed's weight applies to its results in every
    // pairing, so they are drawn or dropped together. Weights are indexed by seed and must cover
    // every seed in the results. The prior is not weighted, so a pair whose seeds were all dropped
    // still holds its one drawn game.
    std::vector<PairTotals> Totals(const std::vector<std::int64_t>* weights) const {
        std::vector<PairTotals> totals = pairs_;
        for (const Entry& entry : entries_) {
            const double weight =
                weights == nullptr ? 1.0 : static_cast<double>((*weights)[entry.seed]);
            totals[entry.pair].points += weight * entry.points;
            totals[entry.pair].games += weight * entry.games;
        }
        return totals;
    }

private:
    struct Entry {
        std::size_t pair;
        std::size_t seed;
        double points;  // of the pair's first entrant
        double games;
    };
    std::vector<PairTotals> pairs_;  // each with its prior alone
    std::vector<Entry> entries_;
};

// Solves m x = v in place by Gaussian elimination with partial pivoting.
std::vector<double> Solve(std::vector<std::vector<double>> m, std::vector<double> v) {
    const std::size_t n = v.size();
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            // Taking the largest entry left in the column keeps the factors at most 1 in size,
            // which limits rounding error.
            if (std::abs(m[row][column]) > std::abs(m[pivot][column])) pivot = row;
        }
        std::swap(m[column], m[pivot]);
        std::swap(v[column], v[pivot]);
        // A column with no pivot is passed over, and the back substitution then gives that unknown
        // 0 instead of dividing by zero.
        if (m[column][column] == 0) continue;
        for (std::size_t row = column + 1; row < n; ++row) {
            const double factor = m[row][column] / m[column][column];
            for (std::size_t k = column; k < n; ++k) m[row][k] -= factor * m[column][k];
            v[row] -= factor * v[column];
        }
    }
    std::vector<double> x(n, 0);
    // Goes from the last row up, since each unknown needs those after it. The test comes before
    // the decrement, so the unsigned index ends after row 0.
    for (std::size_t row = n; row-- > 0;) {
        double sum = v[row];
        for (std::size_t k = row + 1; k < n; ++k) sum -= m[row][k] * x[k];
        x[row] = m[row][row] == 0 ? 0 : sum / m[row][row];
    }
    return x;
}

// Newton's method on the log-likelihood in natural units, the anchor held
// at 0; entrants without games stay at 0.
std::vector<double> Fit(int entrants, int anchor, const std::vector<PairTotals>& totals) {
    const auto n = static_cast<std::size_t>(entrants);
    std::vector<double> theta(n, 0);
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::vector<double> gradient(n, 0);
        // Holds the negative of the second derivatives, so the step solved from it is added to
        // theta, not subtracted.
        std::vector<std::vector<double>> hessian(n, std::vector<double>(n, 0));
        for (const PairTotals& pair : totals) {
            const auto a = static_cast<std::size_t>(pair.a);
            const auto b = static_cast<std::size_t>(pair.b);
            // The expected score of a. From equal ratings with 2.5 points of 3 games, p is 0.5,
            // the residual 1 and the curvature 0.75. Against the anchor the first step is 1 / 0.75
            // = 1.33, on the way to ln 5 = 1.61.
            const double p = 1 / (1 + std::exp(theta[b] - theta[a]));
            const double residual = pair.points - pair.games * p;
            const double curvature = pair.games * p * (1 - p);
            gradient[a] += residual;
            gradient[b] -= residual;
            hessian[a][a] += curvature;
            hessian[b][b] += curvature;
            hessian[a][b] -= curvature;
            hessian[b][a] -= curvature;
        }
        // The anchor's row and column out: its rating is fixed.
        const auto fixed = static_cast<std::size_t>(anchor);
        // Ratings matter by their differences alone, so without a fixed entrant the system would
        // have no single solution. The anchor's diagonal is cleared and then set to 1, which with
        // a zero gradient gives it a step of 0.
        for (std::size_t k = 0; k < n; ++k) {
            hessian[fixed][k] = hessian[k][fixed] = 0;
            if (hessian[k][k] == 0) hessian[k][k] = 1;  // no games: no step
        }
        gradient[fixed] = 0;
        const std::vector<double> step = Solve(hessian, gradient);
        double largest = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // A step of at most 2 natural units (870 Elo) at a time.
            const double move = std::clamp(step[k], -2.0, 2.0);
            theta[k] += move;
            largest = std::max(largest, std::abs(move));
        }
        // Usually ends the loop early; after 100 rounds the last theta is taken as it stands.
        if (largest < 1e-12) break;
    }
    for (double& value : theta) value *= kEloPerNatural;
    return theta;
}

// The standard errors of the ratings (Elo) from the model's information at
// the fit, the games taken as independent: the inverse of the negative
// Hessian, the anchor held fixed.
std::vector<double> ModelErrors(int entrants, int anchor, const std::vector<PairTotals>& totals,
                                const std::vector<double>& ratings) {
    const auto n = static_cast<std::size_t>(entrants);
    std::vector<std::vector<double>> information(n, std::vector<double>(n, 0));
    for (const PairTotals& pair : totals) {
        const auto a = static_cast<std::size_t>(pair.a);
        const auto b = static_cast<std::size_t>(pair.b);
        // The ratings come in as Elo and are divided back to natural units here; the errors are
        // turned into Elo at the end. The totals include the prior's game, which therefore counts
        // as information too.
        const double p = 1 / (1 + std::exp((ratings[b] - ratings[a]) / kEloPerNatural));
        const double curvature = pair.games * p * (1 - p);
        information[a][a] += curvature;
        information[b][b] += curvature;
        information[a][b] -= curvature;
        information[b][a] -= curvature;
    }
    const auto fixed = static_cast<std::size_t>(anchor);
    for (std::size_t k = 0; k < n; ++k) {
        information[fixed][k] = information[k][fixed] = 0;
        if (information[k][k] == 0) information[k][k] = 1;
    }
    // Solving for a unit vector gives one column of the inverse, whose k-th entry is the variance
    // of entrant k. For 3 games at p = 5/6 against the anchor the information is 0.417, the
    // variance 2.4 and the error about 269 Elo. The floor of 0 keeps rounding from putting a
    // negative number under the root. The anchor's error stays 0.
    std::vector<double> errors(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        if (k == fixed) continue;
        std::vector<double> unit(n, 0);
        unit[k] = 1;
        errors[k] = std::sqrt(std::max(0.0, Solve(information, unit)[k])) * kEloPerNatural;
    }
    return errors;
}

// Uses the top 53 bits, as many as a double holds exactly, divided by 2^53: at least 0 and below
// 1. The engine's sequence is fixed by the C++ standard, so a given seed repeats the same draws.
double Uniform(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0);
}

// Gives each value its position in ascending order, from 0: {30, 10, 20} becomes {2, 0, 1}. Equal
// values get neighbouring ranks, in an order the sort leaves open.
std::vector<double> Ranks(const std::vector<double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&values](std::size_t x, std::size_t y) { return values[x] < values[y]; });
    std::vector<double> ranks(values.size());
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        ranks[order[rank]] = static_cast<double>(rank);
    }
    return ranks;
}

}  // namespace

// The same fit as RateLeague's central ratings, without intervals: Elo relative to the anchor's 0.
std::vector<double> FitRatings(int entrants, int anchor, const std::vector<SeedResult>& results) {
    return Fit(entrants, anchor, Pairings(results).Totals(nullptr));
}

// Spreads from the anchor along results with games until a sweep adds nobody. With anchor 0 and
// results (1, 2) then (0, 1), the first sweep reaches 1, the second 2 and the third ends it. The
// results do not fix the distance to the anchor of an entrant left false.
std::vector<bool> ConnectedToAnchor(int entrants, int anchor,
                                    const std::vector<SeedResult>& results) {
    std::vector<bool> reached(static_cast<std::size_t>(entrants), false);
    reached[static_cast<std::size_t>(anchor)] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (const SeedResult& result : results) {
            if (result.games == 0) continue;
            const auto a = static_cast<std::size_t>(result.a);
            const auto b = static_cast<std::size_t>(result.b);
            if (reached[a] != reached[b]) {
                reached[a] = reached[b] = true;
                grew = true;
            }
        }
    }
    return reached;
}

// Each result's seed must be an index from 0 to seeds - 1, not the world's seed number. The same
// arguments repeat the same draws. With draws at 0 the intervals come from ModelErrors and better
// stays at 0.
LeagueRatings RateLeague(int entrants, int anchor, std::int64_t seeds,
                         const std::vector<SeedResult>& results, int draws, std::uint64_t seed) {
    const auto n = static_cast<std::size_t>(entrants);
    LeagueRatings league;
    league.draws = draws;
    const Pairings pairings(results);
    const std::vector<double> fitted = Fit(entrants, anchor, pairings.Totals(nullptr));
    std::vector<std::vector<double>> samples(n);
    league.better.assign(n, std::vector<double>(n, 0));
    std::mt19937_64 random(seed);
    std::vector<std::int64_t> weights(static_cast<std::size_t>(seeds));
    for (int draw = 0; draw < draws; ++draw) {
        std::fill(weights.begin(), weights.end(), 0);
        // Draws as many seeds as there are, with replacement. For 4 seeds, values of 0.10, 0.80,
        // 0.85 and 0.30 pick 0, 3, 3 and 1, so the weights are {1, 1, 0, 2}. The cap bounds the
        // index at seeds - 1 however the product rounds.
        for (std::int64_t k = 0; k < seeds; ++k) {
            const auto at =
                std::min(static_cast<std::size_t>(seeds - 1),
                         static_cast<std::size_t>(Uniform(random) * static_cast<double>(seeds)));
            ++weights[at];
        }
        const std::vector<double> again = Fit(entrants, anchor, pairings.Totals(&weights));
        for (std::size_t a = 0; a < n; ++a) {
            samples[a].push_back(again[a]);
            for (std::size_t b = 0; b < n; ++b) {
                // Ratings within a millionth of an Elo are one rating: a
                // copy's fit differs from its original's by rounding alone.
                const double gap = again[a] - again[b];
                // Equal ratings count half for each side, so better[a][b] and better[b][a] add up
                // to the number of draws. Gaps of 12, 3, 0 and -5 over four draws give 2.5, which
                // becomes a share of 0.625 below.
                league.better[a][b] += gap > 1e-6 ? 1.0 : gap < -1e-6 ? 0.0 : 0.5;
            }
        }
    }
    const std::vector<double> errors =
        ModelErrors(entrants, anchor, pairings.Totals(nullptr), fitted);
    for (std::size_t a = 0; a < n; ++a) {
        // Both bounds start at the rating itself, so with no draws the width is 0 and the test
        // further down brings in the model's interval.
        Rating rating{fitted[a], fitted[a], fitted[a]};
        if (draws > 0) {
            double mean = 0;
            for (const double value : samples[a]) mean += value;
            mean /= draws;
            double squares = 0;
            for (const double value : samples[a]) squares += (value - mean) * (value - mean);
            // The spread of the refitted ratings around their own mean is the standard error. The
            // 95% interval is centred on the fit to all seeds, not on that mean.
            const double error = std::sqrt(squares / (draws - 1));
            rating.low = fitted[a] - 1.959963984540054 * error;
            rating.high = fitted[a] + 1.959963984540054 * error;
            for (double& share : league.better[a]) share /= draws;
        }
        // Seeds that do not vary give draws that do not either: the
        // model's own interval then, never one of zero width.
        if (rating.high - rating.low < 1e-6 && a != static_cast<std::size_t>(anchor)) {
            // The anchor is kept out of this: it is 0 in every draw by definition, and its
            // interval stays at zero width.
            rating.low = fitted[a] - 1.959963984540054 * errors[a];
            rating.high = fitted[a] + 1.959963984540054 * errors[a];
        }
        league.ratings.push_back(rating);
    }
    return league;
}

// The rank correlation, from 1 for the same order to -1 for the reverse. Ranks {0, 1, 2} and {0,
// 2, 1} have squared differences adding to 2, so the result is 1 - 12 / 24 = 0.5. Needs two lists
// of the same length with at least two values, as the divisor is 0 for one.
double Spearman(const std::vector<double>& x, const std::vector<double>& y) {
    const std::vector<double> rx = Ranks(x);
    const std::vector<double> ry = Ranks(y);
    const auto n = static_cast<double>(x.size());
    double sum = 0;
    for (std::size_t k = 0; k < x.size(); ++k) sum += (rx[k] - ry[k]) * (rx[k] - ry[k]);
    return 1 - 6 * sum / (n * (n * n - 1));
}

}  // namespace torvasin::arena::league
