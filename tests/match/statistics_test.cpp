// The match's statistics against figures worked out by hand (or with a
// calculator) from their definitions, and the SPRT's behaviour on streams
// of sets whose answer is known.
#include "match/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace torvasin::arena::match {
namespace {

TEST(MatchOutcome, MoreAliveWinsAndEqualDraws) {
    struct Case {
        std::int64_t own, other;
        Outcome outcome;
    } const cases[] = {{5, 4, Outcome::kWin},
                       {4, 5, Outcome::kLoss},
                       {0, 0, Outcome::kDraw},
                       {100, 100, Outcome::kDraw},
                       {1, 0, Outcome::kWin}};
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.own, c.other), c.outcome) << c.own << " against " << c.other;
    }
    EXPECT_EQ(HalfPoints(Outcome::kWin) + HalfPoints(Outcome::kLoss), 2);
    EXPECT_EQ(HalfPoints(Outcome::kDraw), 1);
}

// Pentanomial counts 10 LL, 20 LD, 40 DD/WL, 20 WD, 10 WW: symmetric, score
// 1/2; the variance of a pair's score is (10 * 1/4 + 20 * 1/16) * 2 / 100 =
// 0.075, so the interval is 0.5 +- 1.96 sqrt(0.075 / 100).
TEST(MatchTally, PentanomialScoreAndInterval) {
    Tally tally(2);
    const std::int64_t counts[] = {10, 20, 40, 20, 10};
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k]; ++i) tally.Add(k);
    }
    EXPECT_EQ(tally.Sets(), 100);
    EXPECT_EQ(tally.Counts(), (std::vector<std::int64_t>{10, 20, 40, 20, 10}));
    EXPECT_DOUBLE_EQ(tally.Score(), 0.5);
    EXPECT_NEAR(tally.SetVariance(), 0.075, 1e-15);
    const Estimate score = tally.ScoreInterval();
    const double half = kZ95 * std::sqrt(0.075 / 100);
    EXPECT_NEAR(score.low, 0.5 - half, 1e-12);
    EXPECT_NEAR(score.high, 0.5 + half, 1e-12);
    EXPECT_TRUE(score.Holds(0.5));
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(tally), 0.5);
    const Estimate elo = EloInterval(tally);
    EXPECT_NEAR(elo.value, 0, 1e-9);
    EXPECT_NEAR(elo.low, -elo.high, 1e-9);
}

// Pairs 0 LL, 10 LD, 30 DD/WL, 40 WD, 20 WW: score (10 + 60 + 120 + 80) /
// 400 = 0.675; variance sum(c (x - 0.675)^2) / 100.
TEST(MatchTally, LopsidedPentanomialGivesEloAndSuperiority) {
    Tally tally(2);
    const std::int64_t counts[] = {0, 10, 30, 40, 20};
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k]; ++i) tally.Add(k);
    }
    EXPECT_DOUBLE_EQ(tally.Score(), 0.675);
    double variance = 0;
    for (int k = 0; k < 5; ++k) {
        variance += static_cast<double>(counts[k]) * std::pow(k / 4.0 - 0.675, 2);
    }
    variance /= 100;
    EXPECT_NEAR(tally.SetVariance(), variance, 1e-15);
    const double error = std::sqrt(variance / 100);
    const Estimate score = tally.ScoreInterval();
    EXPECT_NEAR(score.low, 0.675 - kZ95 * error, 1e-12);
    EXPECT_FALSE(score.Holds(0.5));
    const Estimate elo = EloInterval(tally);
    EXPECT_NEAR(elo.value, -400 * std::log10(1 / 0.675 - 1), 1e-9);  // about 127 Elo
    EXPECT_NEAR(elo.low, EloOfScore(score.low), 1e-12);
    EXPECT_NEAR(elo.high, EloOfScore(score.high), 1e-12);
    EXPECT_NEAR(LikelihoodOfSuperiority(tally), NormalCdf(0.175 / error), 1e-15);
    EXPECT_GT(LikelihoodOfSuperiority(tally), 0.999);
}

TEST(MatchTally, EdgesOfTheTally) {
    Tally empty(2);
    EXPECT_DOUBLE_EQ(empty.Score(), 0.5);
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(empty), 0.5);
    EXPECT_DOUBLE_EQ(LogLikelihoodRatio(empty, SprtSettings{}), 0);

    // Every pair won twice: no spread, the interval the score alone, and the
    // Elo difference without bound.
    Tally sweep(2);
    for (int i = 0; i < 5; ++i) sweep.Add(4);
    EXPECT_DOUBLE_EQ(sweep.Score(), 1);
    EXPECT_DOUBLE_EQ(sweep.ScoreInterval().low, 1);
    EXPECT_TRUE(std::isinf(EloInterval(sweep).value));
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(sweep), 1);

    // A set of three games (three kinds) has half points 0 to 6.
    Tally three(3);
    three.Add(6);
    three.Add(3);
    EXPECT_DOUBLE_EQ(three.Score(), 0.75);
    EXPECT_THROW(three.Add(7), std::invalid_argument);
    EXPECT_THROW(three.Add(-1), std::invalid_argument);
    EXPECT_THROW(Tally(0), std::invalid_argument);
}

TEST(MatchSample, MeanDifferenceWithItsInterval) {
    // Differences in alive of 1/2, 3/2, -1/2 and 5/2 (halves: pairs of games).
    Sample sample(2);
    for (const std::int64_t halves : {1, 3, -1, 5}) sample.Add(halves);
    EXPECT_EQ(sample.Count(), 4);
    EXPECT_DOUBLE_EQ(sample.Mean(), 1.0);
    // Population variance of 0.5, 1.5, -0.5, 2.5 about 1: (0.25 + 0.25 +
    // 2.25 + 2.25) / 4 = 1.25; the interval uses n - 1: sqrt(1.25 * 4/3 / 4).
    EXPECT_DOUBLE_EQ(sample.Variance(), 1.25);
    const Estimate mean = sample.MeanInterval();
    EXPECT_NEAR(mean.high - mean.value, kZ95 * std::sqrt(1.25 * 4 / 3 / 4), 1e-12);
    EXPECT_NEAR(mean.value - mean.low, mean.high - mean.value, 1e-12);

    const Estimate wide{0.6, -0.2, 1.4};
    EXPECT_DOUBLE_EQ(Within(wide, 0, 1).low, 0);
    EXPECT_DOUBLE_EQ(Within(wide, 0, 1).high, 1);
    EXPECT_DOUBLE_EQ(Within(wide, 0, 1).value, 0.6);

    Sample one(1);
    one.Add(7);
    EXPECT_DOUBLE_EQ(one.MeanInterval().low, 7);
    EXPECT_DOUBLE_EQ(one.MeanInterval().high, 7);
}

TEST(MatchElo, ScoreAndEloAreInverse) {
    for (const double elo : {-300.0, -10.0, 0.0, 5.0, 100.0, 700.0}) {
        EXPECT_NEAR(EloOfScore(ScoreOfElo(elo)), elo, 1e-9) << elo;
    }
    EXPECT_NEAR(ScoreOfElo(400), 10.0 / 11.0, 1e-15);
    EXPECT_LT(EloOfScore(0), 0);
    EXPECT_TRUE(std::isinf(EloOfScore(0)));
}

TEST(MatchNormal, QuantileInvertsTheDistribution) {
    EXPECT_NEAR(NormalQuantile(0.975), kZ95, 1e-12);
    EXPECT_NEAR(NormalQuantile(0.95), 1.6448536269514722, 1e-12);
    EXPECT_NEAR(NormalQuantile(0.5), 0, 1e-12);
    for (const double p : {1e-6, 0.01, 0.3, 0.7, 0.999}) {
        EXPECT_NEAR(NormalCdf(NormalQuantile(p)), p, 1e-12) << p;
    }
}

TEST(MatchSprt, WaldsBounds) {
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    EXPECT_NEAR(sprt.LowerBound(), std::log(0.05 / 0.95), 1e-15);  // -2.944
    EXPECT_NEAR(sprt.UpperBound(), std::log(0.95 / 0.05), 1e-15);  // +2.944
    const SprtSettings uneven{0, 5, 0.01, 0.2};
    EXPECT_NEAR(uneven.LowerBound(), std::log(0.2 / 0.99), 1e-15);
    EXPECT_NEAR(uneven.UpperBound(), std::log(0.8 / 0.01), 1e-15);
    EXPECT_EQ(Decide(2.95, sprt), SprtDecision::kAcceptH1);
    EXPECT_EQ(Decide(-2.95, sprt), SprtDecision::kAcceptH0);
    EXPECT_EQ(Decide(0, sprt), SprtDecision::kContinue);
}

// The ratio on counts whose prior is negligible: for large samples the
// generalized ratio meets its normal approximation, n (s1 - s0) (2m - s0 -
// s1) / (2v), and it grows with the sets at fixed frequencies.
TEST(MatchSprt, RatioMeetsItsNormalApproximation) {
    Tally tally(2);
    const std::int64_t counts[] = {1000, 2000, 4000, 2400, 1100};
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k]; ++i) tally.Add(k);
    }
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    const double s0 = 0.5;
    const double s1 = ScoreOfElo(10);
    const double m = tally.Score();
    const double normal = 10500.0 * (s1 - s0) * (2 * m - s0 - s1) / (2 * tally.SetVariance());
    EXPECT_NEAR(LogLikelihoodRatio(tally, sprt), normal, std::abs(normal) * 0.02);
    Tally larger(2);
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < 2 * counts[k]; ++i) larger.Add(k);
    }
    EXPECT_NEAR(LogLikelihoodRatio(larger, sprt), 2 * LogLikelihoodRatio(tally, sprt),
                std::abs(normal) * 1e-5);
}

// One pair says little: whatever it scored, its ratio is far inside Wald's
// bounds, and at 0.5 it leans to H0, at 1 to H1.
TEST(MatchSprt, OnePairDecidesNothing) {
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    for (int halfPoints = 0; halfPoints <= 4; ++halfPoints) {
        Tally tally(2);
        tally.Add(halfPoints);
        const double llr = LogLikelihoodRatio(tally, sprt);
        EXPECT_EQ(Decide(llr, sprt), SprtDecision::kContinue) << halfPoints << ": " << llr;
        EXPECT_LT(std::abs(llr), 0.5) << halfPoints;
        if (halfPoints == 4) {
            EXPECT_GT(llr, 0);
        }
        if (halfPoints < 2) {
            EXPECT_LT(llr, 0);
        }
    }
}

// Streams of pairs drawn from known pentanomial distributions: equal sides
// are accepted as H0 or run on, and a clearly better side is accepted as H1
// well before a fixed test of the same strength would end.
TEST(MatchSprt, DecidesForTheSideThatIsBetter) {
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    struct Case {
        const char* name;
        double probabilities[5];
        SprtDecision expected;
    } const cases[] = {
        {"equal", {0.1, 0.2, 0.4, 0.2, 0.1}, SprtDecision::kAcceptH0},
        {"60 Elo better", {0.03, 0.12, 0.35, 0.3, 0.2}, SprtDecision::kAcceptH1},
        {"worse", {0.2, 0.3, 0.3, 0.15, 0.05}, SprtDecision::kAcceptH0},
    };
    for (const Case& c : cases) {
        std::mt19937_64 random(42);
        std::discrete_distribution<int> draw(std::begin(c.probabilities),
                                             std::end(c.probabilities));
        Tally tally(2);
        SprtDecision decision = SprtDecision::kContinue;
        while (decision == SprtDecision::kContinue && tally.Sets() < 200000) {
            tally.Add(draw(random));
            decision = Decide(LogLikelihoodRatio(tally, sprt), sprt);
        }
        EXPECT_EQ(decision, c.expected) << c.name << " after " << tally.Sets() << " pairs";
        if (c.expected == SprtDecision::kAcceptH1) {
            const std::optional<std::int64_t> fixed = FixedSetsForSameStrength(tally, sprt);
            ASSERT_TRUE(fixed.has_value()) << c.name;
            EXPECT_LT(tally.Sets(), *fixed) << c.name;
        }
    }
}

// Pairs that are all the same (two identical programs, each winning in one
// place) have no spread; the prior keeps the ratio finite, and it falls
// steadily to H0 without ever nearing H1.
TEST(MatchSprt, PairsWithoutSpreadAcceptH0) {
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    Tally tally(2);
    tally.Add(2);
    const double first = LogLikelihoodRatio(tally, sprt);
    EXPECT_TRUE(std::isfinite(first));
    EXPECT_LT(first, 0);
    double last = first;
    while (Decide(LogLikelihoodRatio(tally, sprt), sprt) == SprtDecision::kContinue &&
           tally.Sets() < 1000) {
        tally.Add(2);
        const double llr = LogLikelihoodRatio(tally, sprt);
        EXPECT_LT(llr, last) << "after " << tally.Sets() << " pairs";
        last = llr;
    }
    EXPECT_EQ(Decide(last, sprt), SprtDecision::kAcceptH0) << "after " << tally.Sets() << " pairs";
    EXPECT_GT(tally.Sets(), 20);
}

TEST(MatchSprt, FixedSizeOfTheSameStrength) {
    Tally tally(2);
    const std::int64_t counts[] = {10, 20, 40, 20, 10};
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k]; ++i) tally.Add(k);
    }
    const SprtSettings sprt{0, 10, 0.05, 0.05};
    const double z = 2 * 1.6448536269514722;
    const double gap = ScoreOfElo(10) - 0.5;
    EXPECT_EQ(FixedSetsForSameStrength(tally, sprt),
              static_cast<std::int64_t>(std::ceil(z * z * 0.075 / (gap * gap))));
    Tally one(2);
    one.Add(2);
    EXPECT_EQ(FixedSetsForSameStrength(one, sprt), std::nullopt);
}

}  // namespace
}  // namespace torvasin::arena::match
