// The league's ratings on leagues drawn from known Bradley-Terry strengths:
// the fit recovers them, the order comes out right, the bootstrap's 95 %
// intervals hold the truth at their level, and the edges (a side that wins
// every game, entrants not connected) stay sound.
#include "league/Ratings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace torvasin::arena::league {
namespace {

// Eight entrants, the first the anchor, from -150 to +200 Elo.
const std::vector<double> kTruth = {0, -150, 200, 40, -60, 120, 80, -20};

double Expected(double difference) { return 1 / (1 + std::pow(10, -difference / 400)); }

// A round robin of `seeds` seeds a pairing, two games a seed, each a win,
// a draw (one game in ten) or a loss with the model's expectation.
std::vector<SeedResult> Draw(std::mt19937_64& random, std::int64_t seeds) {
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<SeedResult> results;
    const int n = static_cast<int>(kTruth.size());
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            const double p =
                Expected(kTruth[static_cast<std::size_t>(a)] - kTruth[static_cast<std::size_t>(b)]);
            for (std::int64_t seed = 0; seed < seeds; ++seed) {
                SeedResult result{a, b, seed, 0, 2};
                for (int game = 0; game < 2; ++game) {
                    const double u = uniform(random);
                    // Draws take 0.1 of the games from both ends evenly.
                    result.points += u < p - 0.05 ? 1 : u < p + 0.05 ? 0.5 : 0;
                }
                results.push_back(result);
            }
        }
    }
    return results;
}

TEST(LeagueRatings, FitRecoversKnownStrengths) {
    std::mt19937_64 random(3);
    const std::vector<SeedResult> results = Draw(random, 2000);
    const std::vector<double> fitted = FitRatings(8, 0, results);
    EXPECT_DOUBLE_EQ(fitted[0], 0);
    for (std::size_t k = 1; k < kTruth.size(); ++k) {
        EXPECT_NEAR(fitted[k], kTruth[k], 12) << "entrant " << k;
    }
    EXPECT_DOUBLE_EQ(Spearman(fitted, kTruth), 1);
}

// 500 seeds a pairing: the order recovered (Spearman at least 0.95 in every
// league), and each entrant's interval holding its truth 94 to 96 % of the
// time over 300 leagues (2,100 intervals, a Monte-Carlo error of 0.5 %).
TEST(LeagueRatings, OrderAndIntervalsAtTheirLevel) {
    constexpr int kLeagues = 300;
    std::mt19937_64 random(17);
    int held = 0;
    int intervals = 0;
    double worst = 1;
    for (int league = 0; league < kLeagues; ++league) {
        const std::vector<SeedResult> results = Draw(random, 500);
        const LeagueRatings rated = RateLeague(8, 0, 500, results, 200, 1000 + league);
        std::vector<double> values;
        for (std::size_t k = 0; k < kTruth.size(); ++k) {
            const Rating& rating = rated.ratings[k];
            values.push_back(rating.rating);
            if (k == 0) continue;
            held += rating.low <= kTruth[k] && kTruth[k] <= rating.high;
            ++intervals;
        }
        worst = std::min(worst, Spearman(values, kTruth));
    }
    const double cover = static_cast<double>(held) / intervals;
    EXPECT_GE(cover, 0.94);
    EXPECT_LE(cover, 0.96);
    EXPECT_GE(worst, 0.95);
}

TEST(LeagueRatings, EdgesStaySound) {
    // Entrant 1 wins every game against 0, 2 draws every game with 0: 1 is
    // finite, far above, and surely better than 2; 3 played nobody.
    std::vector<SeedResult> results;
    for (std::int64_t seed = 0; seed < 50; ++seed) {
        results.push_back({0, 1, seed, 0, 2});
        results.push_back({2, 0, seed, 1, 2});
    }
    const LeagueRatings rated = RateLeague(4, 0, 50, results, 200, 9);
    EXPECT_TRUE(std::isfinite(rated.ratings[1].rating));
    EXPECT_GT(rated.ratings[1].low, 300);
    EXPECT_NEAR(rated.ratings[2].rating, 0, 1e-6);
    EXPECT_LT(rated.ratings[2].low, 0);
    EXPECT_GT(rated.ratings[2].high, 0);
    EXPECT_DOUBLE_EQ(rated.better[1][2], 1);
    EXPECT_DOUBLE_EQ(rated.better[0][0], 0.5);
    const std::vector<bool> connected = ConnectedToAnchor(4, 0, results);
    EXPECT_EQ(connected, (std::vector<bool>{true, true, true, false}));

    // A copy of itself (every pair one point of two): even, and not sure.
    std::vector<SeedResult> mirror;
    for (std::int64_t seed = 0; seed < 100; ++seed) mirror.push_back({0, 1, seed, 1, 2});
    const LeagueRatings even = RateLeague(2, 0, 100, mirror, 200, 1);
    EXPECT_NEAR(even.ratings[1].rating, 0, 1e-9);
    EXPECT_DOUBLE_EQ(even.better[1][0], 0.5);
}

}  // namespace
}  // namespace torvasin::arena::league
