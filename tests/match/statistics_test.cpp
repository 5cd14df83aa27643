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

// The t quantile of 99 degrees of freedom, t(0.975, 99), where the
// distribution function (as SciPy's t.cdf gives it) is 0.975 to 1e-15.
constexpr double kT99 = 1.9842169515863985;

// Pentanomial counts 10 LL, 20 LD, 40 DD/WL, 20 WD, 10 WW: symmetric, score
// 1/2; the sample variance of a pair's score is (10 * 1/4 + 20 * 1/16) * 2 /
// 99, so the interval is 0.5 +- t(0.975, 99) sqrt(7.5 / 99 / 100).
TEST(MatchTally, PentanomialScoreAndInterval) {
    Tally tally(2);
    const std::int64_t counts[] = {10, 20, 40, 20, 10};
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k]; ++i) tally.Add(k);
    }
    EXPECT_EQ(tally.Sets(), 100);
    EXPECT_EQ(tally.Counts(), (std::vector<std::int64_t>{10, 20, 40, 20, 10}));
    EXPECT_DOUBLE_EQ(tally.Score(), 0.5);
    EXPECT_NEAR(tally.SetVariance(), 7.5 / 99, 1e-15);
    const Estimate score = tally.ScoreInterval();
    const double half = kT99 * std::sqrt(7.5 / 99 / 100);
    EXPECT_NEAR(score.low, 0.5 - half, 1e-12);
    EXPECT_NEAR(score.high, 0.5 + half, 1e-12);
    EXPECT_TRUE(score.Holds(0.5));
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(tally), 0.5);
    const Estimate elo = EloInterval(tally);
    EXPECT_NEAR(elo.value, 0, 1e-9);
    EXPECT_NEAR(elo.low, -elo.high, 1e-9);
}

// Pairs 0 LL, 10 LD, 30 DD/WL, 40 WD, 20 WW: score (10 + 60 + 120 + 80) /
// 400 = 0.675; variance sum(c (x - 0.675)^2) / 99.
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
    variance /= 99;
    EXPECT_NEAR(tally.SetVariance(), variance, 1e-15);
    const double error = std::sqrt(variance / 100);
    const Estimate score = tally.ScoreInterval();
    EXPECT_NEAR(score.low, 0.675 - kT99 * error, 1e-12);
    EXPECT_FALSE(score.Holds(0.5));
    const Estimate elo = EloInterval(tally);
    EXPECT_NEAR(elo.value, -400 * std::log10(1 / 0.675 - 1), 1e-9);  // about 127 Elo
    EXPECT_NEAR(elo.low, EloOfScore(score.low), 1e-12);
    EXPECT_NEAR(elo.high, EloOfScore(score.high), 1e-12);
    EXPECT_NEAR(LikelihoodOfSuperiority(tally), StudentCdf(0.175 / error, 99), 1e-12);
    EXPECT_GT(LikelihoodOfSuperiority(tally), 0.999);
}

TEST(MatchTally, EdgesOfTheTally) {
    Tally empty(2);
    EXPECT_DOUBLE_EQ(empty.Score(), 0.5);
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(empty), 0.5);
    EXPECT_DOUBLE_EQ(LogLikelihoodRatio(empty, SprtSettings{}), 0);

    // Every pair won twice: no spread, yet five pairs do not make the score
    // certain. The exact bound: a score p whose most favourable distribution
    // (all on 0 and 1) gives five wins in a row with probability 2.5 %.
    Tally sweep(2);
    for (int i = 0; i < 5; ++i) sweep.Add(4);
    EXPECT_DOUBLE_EQ(sweep.Score(), 1);
    EXPECT_NEAR(sweep.ScoreInterval().low, std::pow(0.025, 1.0 / 5), 1e-12);
    EXPECT_DOUBLE_EQ(sweep.ScoreInterval().high, 1);
    EXPECT_TRUE(std::isinf(EloInterval(sweep).value));
    EXPECT_TRUE(std::isfinite(EloInterval(sweep).low));
    EXPECT_LT(EloInterval(sweep).low, 0);  // 0.478 is below 1/2
    EXPECT_LT(LikelihoodOfSuperiority(sweep), 0.975);
    EXPECT_GT(LikelihoodOfSuperiority(sweep), 0.5);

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
    // Differences in alive of 1/2, 3/2, -1/2 and 5/2, within -20 and 20.
    Sample sample(-20, 20);
    for (const double value : {0.5, 1.5, -0.5, 2.5}) sample.Add(value);
    EXPECT_EQ(sample.Count(), 4);
    EXPECT_DOUBLE_EQ(sample.Mean(), 1.0);
    // Sample variance of 0.5, 1.5, -0.5, 2.5 about 1: (0.25 + 0.25 + 2.25 +
    // 2.25) / 3; the interval t(0.975, 3) sqrt(5 / 3 / 4), t = 3.1824.
    EXPECT_DOUBLE_EQ(sample.Variance(), 5.0 / 3);
    const Estimate mean = sample.MeanInterval();
    EXPECT_NEAR(mean.high - mean.value, 3.182446305284263 * std::sqrt(5.0 / 3 / 4), 1e-9);
    EXPECT_NEAR(mean.value - mean.low, mean.high - mean.value, 1e-12);

    // The quantile of one degree of freedom, exact in closed form: tan(0.475
    // pi).
    EXPECT_NEAR(StudentQuantile(0.975, 1), std::tan(0.475 * 3.14159265358979323846), 1e-9);
    EXPECT_NEAR(StudentCdf(0, 7), 0.5, 1e-15);
    EXPECT_NEAR(StudentCdf(2.2621571627982036, 9), 0.975, 1e-14);
    EXPECT_NEAR(StudentQuantile(0.975, 1e6), NormalQuantile(0.975), 1e-5);

    // Kept within the values' range.
    Sample wide(0, 1);
    for (const double value : {0.0, 1.0, 1.0}) wide.Add(value);
    EXPECT_DOUBLE_EQ(wide.MeanInterval().high, 1);
    EXPECT_DOUBLE_EQ(wide.MeanInterval().low, 0);

    // One value: no variance, and still no certainty.
    Sample one(-20, 20);
    one.Add(7);
    EXPECT_NEAR(one.MeanInterval().low, -20 + 27 * 0.025, 1e-12);
    EXPECT_NEAR(one.MeanInterval().high, 20 - 13 * 0.025, 1e-12);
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
    EXPECT_NEAR(NormalQuantile(0.975), 1.959963984540054, 1e-12);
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
            const std::optional<std::int64_t> fixed =
                FixedSetsForSameStrength(tally.SetVariance(), sprt);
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
    EXPECT_EQ(FixedSetsForSameStrength(tally.SetVariance(), sprt),
              static_cast<std::int64_t>(std::ceil(z * z * 7.5 / 99 / (gap * gap))));
    Tally one(2);
    one.Add(2);
    EXPECT_EQ(FixedSetsForSameStrength(one.SetVariance(), sprt), std::nullopt);
    // Wald's lengths: at the hypotheses a step moves the ratio by -+ (s1 -
    // s0)^2 / (2 v) on average, and the test ends near a bound.
    const std::optional<SprtLengths> lengths = ExpectedSprtSets(7.5 / 99, sprt);
    ASSERT_TRUE(lengths.has_value());
    const double step = gap * gap / (2 * 7.5 / 99);
    EXPECT_NEAR(lengths->underH0, (0.95 * std::log(0.05 / 0.95) + 0.05 * std::log(19)) / -step,
                1e-9);
    EXPECT_NEAR(lengths->underH0, lengths->underH1, 1e-9);
    // Where the SPRT saves, about half the fixed test's seeds at the
    // hypotheses: not the ratio of a stop far from both.
    EXPECT_GT(lengths->underH0 / static_cast<double>(*FixedSetsForSameStrength(7.5 / 99, sprt)),
              0.4);
    EXPECT_LT(lengths->underH0 / static_cast<double>(*FixedSetsForSameStrength(7.5 / 99, sprt)),
              0.6);
}

// Samples without information never give an interval of zero width: every
// sequence of one to four pairs, each of the five pentanomial scores, has an
// interval of some width about its score, a likelihood of superiority short
// of certainty, and an Elo bound that is finite on the side of 1/2.
TEST(MatchEdges, NoCertaintyFromFewPairs) {
    for (int sets = 1; sets <= 4; ++sets) {
        int sequences = 1;
        for (int i = 0; i < sets; ++i) sequences *= 5;
        for (int code = 0; code < sequences; ++code) {
            Tally tally(2);
            for (int i = 0, left = code; i < sets; ++i, left /= 5) tally.Add(left % 5);
            const Estimate score = tally.ScoreInterval();
            const std::string name = std::to_string(sets) + " pairs, code " + std::to_string(code);
            EXPECT_GT(score.high - score.low, 0.05) << name;
            EXPECT_TRUE(score.Holds(score.value)) << name;
            const double superiority = LikelihoodOfSuperiority(tally);
            EXPECT_GT(superiority, 0.0) << name;
            EXPECT_LT(superiority, 1.0) << name;
            // Every game won: the Elo bound below is finite.
            if (tally.Counts()[4] == sets) {
                EXPECT_TRUE(std::isfinite(EloInterval(tally).low)) << name;
            }
        }
    }
}

// A copy of itself: every pair exactly 1 point of 2. The score is 1/2 with
// an exact interval that is not empty, an Elo interval about 0 with finite
// ends, and a likelihood of superiority of exactly 1/2.
TEST(MatchEdges, MirrorPairsAreEvenAndUncertain) {
    Tally tally(2);
    for (int i = 0; i < 1000; ++i) tally.Add(2);
    const Estimate score = tally.ScoreInterval();
    const double a = std::pow(0.025, 1.0 / 1000);
    EXPECT_NEAR(score.low, 0.5 * a, 1e-15);
    EXPECT_NEAR(score.high, 1 - 0.5 * a, 1e-15);
    EXPECT_DOUBLE_EQ(LikelihoodOfSuperiority(tally), 0.5);
    const Estimate elo = EloInterval(tally);
    EXPECT_DOUBLE_EQ(elo.value, 0);
    EXPECT_NEAR(elo.low, -elo.high, 1e-9);
    EXPECT_GT(elo.high, 0.5);
    // The side bias of a side that wins every game: each seed 1/2 exactly.
    Sample bias(0, 1);
    for (int i = 0; i < 10; ++i) bias.Add(0.5);
    EXPECT_GT(bias.MeanInterval().high - bias.MeanInterval().low, 0.2);
}

// Draws from known models: each interval holds the truth 94 to 96 % of the
// time at 100 seeds (4,000 matches each, a Monte-Carlo error of 0.34 %).
TEST(MatchCoverage, IntervalsHoldTheTruthAtTheirLevel) {
    constexpr int kMatches = 4000;
    constexpr int kSeeds = 100;
    const double pentanomial[] = {0.05, 0.2, 0.35, 0.25, 0.15};
    double truth = 0;
    for (int k = 0; k < 5; ++k) truth += pentanomial[k] * k / 4.0;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::discrete_distribution<int> pair(std::begin(pentanomial), std::end(pentanomial));
    std::uniform_int_distribution<int> alive(-12, 5);
    const auto game = [&] {
        return uniform(random) < 0.55 ? 1.0 : uniform(random) < 0.2 ? 0.5 : 0.0;
    };
    int score = 0, elo = 0, share = 0, difference = 0, bias = 0,
        superior = 0;  // superior: disagreements
    for (int match = 0; match < kMatches; ++match) {
        Tally tally(2);
        Sample shares(0, 1), differences(-20, 20), biases(0, 1);
        for (int seed = 0; seed < kSeeds; ++seed) {
            tally.Add(pair(random));
            const double u = uniform(random);
            shares.Add(0.3 + 0.4 * u * u);
            differences.Add((alive(random) + alive(random)) / 2.0);
            biases.Add((game() + game()) / 2);
        }
        score += tally.ScoreInterval().Holds(truth);
        elo += EloInterval(tally).Holds(EloOfScore(truth));
        share += shares.MeanInterval().Holds(0.3 + 0.4 / 3);
        difference += differences.MeanInterval().Holds(-3.5);
        // 0.55 + 0.45 * 0.2 * 0.5 of a game's point.
        bias += biases.MeanInterval().Holds(0.55 + 0.045);
        // The likelihood of superiority passes 97.5 % exactly where the
        // interval's lower end passes 1/2.
        superior += (LikelihoodOfSuperiority(tally) > 0.975) != (tally.ScoreInterval().low > 0.5);
    }
    struct Row {
        const char* figure;
        int held;
    } const rows[] = {{"score", score},
                      {"Elo", elo},
                      {"alive share", share},
                      {"alive difference", difference},
                      {"side bias", bias}};
    for (const Row& row : rows) {
        const double cover = static_cast<double>(row.held) / kMatches;
        EXPECT_GE(cover, 0.94) << row.figure;
        EXPECT_LE(cover, 0.96) << row.figure;
    }
    EXPECT_EQ(superior, 0);
}

// Below 20 seeds the score's interval still covers near its level.
TEST(MatchCoverage, FewSeedsStillCoverAtTheirLevel) {
    constexpr int kMatches = 4000;
    const double pentanomial[] = {0.1, 0.2, 0.4, 0.2, 0.1};
    for (const int seeds : {5, 10, 19}) {
        std::mt19937_64 random(static_cast<std::uint64_t>(seeds));
        std::discrete_distribution<int> pair(std::begin(pentanomial), std::end(pentanomial));
        int held = 0;
        for (int match = 0; match < kMatches; ++match) {
            Tally tally(2);
            for (int seed = 0; seed < seeds; ++seed) tally.Add(pair(random));
            held += tally.ScoreInterval().Holds(0.5);
        }
        EXPECT_GE(static_cast<double>(held) / kMatches, 0.935) << seeds << " seeds";
    }
}

// The SPRT's error rates on streams whose truth is a hypothesis: H1
// accepted when H0 holds at most alpha of the time, H0 when H1 holds at
// most beta, within three Monte-Carlo errors; and not far below, which
// would mean a test that wastes seeds. For both scores.
TEST(MatchSprt, ErrorRatesAtAlphaAndBeta) {
    constexpr int kTests = 2000;
    const SprtSettings sprt{0, 30, 0.05, 0.1};
    const double s0 = ScoreOfElo(sprt.elo0);
    const double s1 = ScoreOfElo(sprt.elo1);
    const double base[] = {0.1, 0.2, 0.4, 0.2, 0.1};
    for (const bool share : {false, true}) {
        for (const bool h1 : {false, true}) {
            const double truth = h1 ? s1 : s0;
            // The pentanomial: the base mixed with all wins to the truth's mean.
            const double w = 2 * (truth - 0.5);
            std::vector<double> weights;
            for (int k = 0; k < 5; ++k) weights.push_back((1 - w) * base[k] + (k == 4 ? w : 0));
            std::mt19937_64 random(h1 ? 11 : 13);
            std::discrete_distribution<int> pair(weights.begin(), weights.end());
            std::uniform_real_distribution<double> spread(-0.25, 0.25);
            int wrong = 0;
            for (int test = 0; test < kTests; ++test) {
                Tally tally(share ? kShareGames : 2);
                SprtDecision decision = SprtDecision::kContinue;
                while (decision == SprtDecision::kContinue) {
                    tally.Add(share ? ShareHalfPoints(truth + spread(random)) : pair(random));
                    decision = Decide(LogLikelihoodRatio(tally, sprt), sprt);
                }
                wrong += decision == (h1 ? SprtDecision::kAcceptH0 : SprtDecision::kAcceptH1);
            }
            const double rate = h1 ? sprt.beta : sprt.alpha;
            const double error = std::sqrt(rate * (1 - rate) / kTests);
            const double measured = static_cast<double>(wrong) / kTests;
            const std::string name =
                std::string(share ? "share" : "outcome") + (h1 ? ", H1" : ", H0");
            EXPECT_LE(measured, rate + 3 * error) << name;
            EXPECT_GE(measured, rate / 2) << name;
        }
    }
}

// Where the SPRT stops, the score leans toward the hypothesis accepted. The
// simulation's bias, run on a distribution, is the bias that SPRTs drawn
// from that distribution show: here a better side, stopped for H1 early.
TEST(MatchSprt, BiasAtTheStopIsMeasured) {
    const SprtSettings sprt{0, 60, 0.05, 0.05};
    const std::int64_t counts[] = {3, 12, 35, 30, 20};
    Tally truth(2);
    for (int k = 0; k < 5; ++k) {
        for (std::int64_t i = 0; i < counts[k] * 1000; ++i) truth.Add(k);
    }
    std::mt19937_64 random(5);
    std::discrete_distribution<int> pair(std::begin(counts), std::end(counts));
    double bias = 0;
    constexpr int kTests = 2000;
    for (int test = 0; test < kTests; ++test) {
        Tally tally(2);
        while (Decide(LogLikelihoodRatio(tally, sprt), sprt) == SprtDecision::kContinue) {
            tally.Add(pair(random));
        }
        bias += tally.Score() - truth.Score();
    }
    bias /= kTests;
    EXPECT_GT(bias, 0.005);
    EXPECT_NEAR(SprtScoreBias(truth, sprt, 1000000, 1, 2000), bias, 0.003);
}

}  // namespace
}  // namespace torvasin::arena::match
