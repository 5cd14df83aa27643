// A match's results as they come, in game order: the games of each seed
// gathered into their set, each complete set scored, the failures counted
// apart, and the SPRT's decision taken after each set in seed order.
//
// A game that a side's own turn ended (a crash, a hang, a rule of the
// sandbox broken: every end but played) is that side's forfeit: under
// Forfeits::kLoss a loss against every other side, with an alive share of 0,
// and a win for them; under kExclude its seed is left out. A game that
// ended for a side not known, or that a third side forfeited, leaves its
// seed out of a comparison, which says how many it lost that way.
#ifndef TORVASIN_ARENA_MATCH_SCORING_H
#define TORVASIN_ARENA_MATCH_SCORING_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "match/Game.h"
#include "match/Statistics.h"

namespace torvasin::arena::match {

// Side 1 (index 0) against one other side.
struct Comparison {
    Comparison(int sides, std::int64_t organisms)
        : tally(sides),
          share(0, 1),
          aliveDifference(-static_cast<double>(organisms), static_cast<double>(organisms)) {}
    std::int64_t wins = 0;
    std::int64_t draws = 0;
    std::int64_t losses = 0;
    std::int64_t winsByForfeit = 0;    // of the wins, games side j forfeited
    std::int64_t lossesByForfeit = 0;  // of the losses, games side 1 forfeited
    std::int64_t setsLeftOut = 0;      // seeds without a result for these two
    Tally tally;                       // the sets' scores
    Sample share;                      // per set, side 1's mean alive share
    Sample aliveDifference;            // per set of games all played, own alive minus the other's
};

struct SideFailures {
    // Games that a turn of the side ended, by GameEnd (kPlayed's unused).
    std::array<std::int64_t, kGameEndCount> ends{};
    std::int64_t failedTurns = 0;  // turns that failed and let the game go on
    std::int64_t Forfeited() const;
};

class Scoring {
public:
    Scoring(int sides, std::int64_t organisms, std::optional<SprtSettings> sprt,
            Forfeits forfeits = Forfeits::kLoss, ScoreKind score = ScoreKind::kOutcome);

    // The next game, in game order. Returns false once the SPRT has decided
    // (on the set this game completes); games after that are not taken.
    bool Add(const GameResult& result);

    int Sides() const { return sides_; }
    Forfeits ForfeitRule() const { return forfeits_; }
    ScoreKind Score() const { return score_; }
    std::int64_t GamesTaken() const { return gamesTaken_; }
    std::int64_t SetsTaken() const { return setsTaken_; }
    // Games by how they ended (GameEnd).
    std::int64_t GamesEnded(GameEnd end) const {
        return gamesEnded_[static_cast<std::size_t>(end)];
    }
    // Sets with every game played (the alive difference's and the side
    // bias's).
    std::int64_t SetsPlayed() const { return placeBias_.Count(); }
    // Sets scored for side 1 against side 2.
    std::int64_t SetsScored() const { return comparisons_.front().tally.Sets(); }
    // Comparison j - 1 is side 1 against side j + 1.
    const std::vector<Comparison>& Comparisons() const { return comparisons_; }
    const std::vector<SideFailures>& Failures() const { return failures_; }
    // Games that ended for a side not known.
    const SideFailures& UnknownSide() const { return unknown_; }
    // Per set, the place's bias (Amber's against Cobalt's) with the sides'
    // strengths cancelled: 1/2 + the sum over sides s of (s's half points
    // against the others in Amber's place - in Cobalt's place) / (4 K (K -
    // 1)). With two sides, the mean score of Amber's place over the pair.
    const Sample& PlaceBias() const { return placeBias_; }
    // Two sides: the games of Amber's place against Cobalt's. More: each
    // side's half points in Amber's place against in Cobalt's.
    std::int64_t PlaceWins() const { return placeWins_; }
    std::int64_t PlaceDraws() const { return placeDraws_; }
    std::int64_t PlaceLosses() const { return placeLosses_; }
    // Side 1's alive shares against side 2, rounded for the SPRT
    // (ShareHalfPoints).
    const Tally& ShareTally() const { return shareTally_; }

    const std::optional<SprtSettings>& Sprt() const { return sprt_; }
    double Llr() const { return llr_; }
    SprtDecision Decision() const { return decision_; }
    // The seed of the set the SPRT decided on.
    std::uint64_t DecidedAtSeed() const { return decidedAtSeed_; }

private:
    void ScoreSet();
    void ScorePlaces();

    int sides_;
    std::optional<SprtSettings> sprt_;
    Forfeits forfeits_;
    ScoreKind score_;
    std::vector<GameResult> set_;  // the games of the seed under way
    std::int64_t gamesTaken_ = 0;
    std::int64_t setsTaken_ = 0;
    std::array<std::int64_t, kGameEndCount> gamesEnded_{};
    std::vector<Comparison> comparisons_;
    std::vector<SideFailures> failures_;
    SideFailures unknown_;
    Sample placeBias_{0, 1};
    std::int64_t placeWins_ = 0;
    std::int64_t placeDraws_ = 0;
    std::int64_t placeLosses_ = 0;
    Tally shareTally_{kShareGames};
    double llr_ = 0;
    SprtDecision decision_ = SprtDecision::kContinue;
    std::uint64_t decidedAtSeed_ = 0;
};

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_SCORING_H
