// A match's results as they come, in game order: the games of each seed
// gathered into their set, each complete set scored, the failures counted
// apart, and the SPRT's decision taken after each set in seed order.
#ifndef TORVASIN_ARENA_MATCH_SCORING_H
#define TORVASIN_ARENA_MATCH_SCORING_H

#include <cstdint>
#include <optional>
#include <vector>

#include "match/Game.h"
#include "match/Statistics.h"

namespace torvasin::arena::match {

// Side 1 (index 0) against one other side.
struct Comparison {
    explicit Comparison(int sides) : tally(sides), aliveDifference(sides) {}
    std::int64_t wins = 0;
    std::int64_t draws = 0;
    std::int64_t losses = 0;
    Tally tally;             // the sets' scores
    Sample aliveDifference;  // per set, the mean of own alive minus the other's
};

struct SideFailures {
    std::int64_t crashes = 0;      // games that a turn of the side ended with a crash
    std::int64_t hangs = 0;        // games that a turn of the side ended by hanging
    std::int64_t failedTurns = 0;  // turns that failed and let the game go on
};

class Scoring {
public:
    Scoring(int sides, std::optional<SprtSettings> sprt);

    // The next game, in game order. Returns false once the SPRT has decided
    // (on the set this game completes); games after that are not taken.
    bool Add(const GameResult& result);

    int Sides() const { return sides_; }
    std::int64_t GamesTaken() const { return gamesTaken_; }
    std::int64_t SetsTaken() const { return setsTaken_; }
    // Sets scored (every game played) and sets left out for a crash or hang.
    std::int64_t SetsScored() const { return comparisons_.front().tally.Sets(); }
    std::int64_t SetsLeftOut() const { return setsLeftOut_; }
    std::int64_t GamesCrashed() const { return gamesCrashed_; }
    std::int64_t GamesHung() const { return gamesHung_; }
    // Comparison j - 1 is side 1 against side j + 1.
    const std::vector<Comparison>& Comparisons() const { return comparisons_; }
    const std::vector<SideFailures>& Failures() const { return failures_; }
    // Crashes and hangs whose side is not known.
    const SideFailures& UnknownSide() const { return unknown_; }
    // Per set, the mean score of the side in the first place against the
    // side in the second, over the set's games.
    const Sample& PlaceBias() const { return placeBias_; }
    std::int64_t PlaceWins() const { return placeWins_; }
    std::int64_t PlaceDraws() const { return placeDraws_; }
    std::int64_t PlaceLosses() const { return placeLosses_; }

    const std::optional<SprtSettings>& Sprt() const { return sprt_; }
    double Llr() const { return llr_; }
    SprtDecision Decision() const { return decision_; }
    // The seed of the set the SPRT decided on.
    std::uint64_t DecidedAtSeed() const { return decidedAtSeed_; }

private:
    void ScoreSet();

    int sides_;
    std::optional<SprtSettings> sprt_;
    std::vector<GameResult> set_;  // the games of the seed under way
    std::int64_t gamesTaken_ = 0;
    std::int64_t setsTaken_ = 0;
    std::int64_t setsLeftOut_ = 0;
    std::int64_t gamesCrashed_ = 0;
    std::int64_t gamesHung_ = 0;
    std::vector<Comparison> comparisons_;
    std::vector<SideFailures> failures_;
    SideFailures unknown_;
    Sample placeBias_;
    std::int64_t placeWins_ = 0;
    std::int64_t placeDraws_ = 0;
    std::int64_t placeLosses_ = 0;
    double llr_ = 0;
    SprtDecision decision_ = SprtDecision::kContinue;
    std::uint64_t decidedAtSeed_ = 0;
};

}  // namespace torvasin::arena::match

#endif  // TORVASIN_ARENA_MATCH_SCORING_H
