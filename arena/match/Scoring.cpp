/*
 * Gathers games into sets, one set a seed, and scores each set when its last game arrives. Add
 * must get a seed's games one after another, because sets are cut by count alone. It returns false
 * once the SPRT has decided, and a further call throws. ScoreSet updates the comparisons and the
 * place bias, then the decision.
 */
#include "match/Scoring.h"

#include <stdexcept>

namespace torvasin::arena::match {

Scoring::Scoring(int sides, std::optional<SprtSettings> sprt)
    : sides_(sides),
      sprt_(sprt),
      failures_(static_cast<std::size_t>(sides)),
      placeBias_(2 * sides) {
    for (int side = 1; side < sides; ++side) comparisons_.emplace_back(sides);
}

bool Scoring::Add(const GameResult& result) {
    if (decision_ != SprtDecision::kContinue) {
        throw std::logic_error("a game after the SPRT's decision");
    }
    ++gamesTaken_;
    if (result.end == GameEnd::kPlayed) {
        for (int side = 0; side < sides_; ++side) {
            failures_[static_cast<std::size_t>(side)].failedTurns +=
                result.failed[static_cast<std::size_t>(side)];
        }
    } else {
        (result.end == GameEnd::kHung ? gamesHung_ : gamesCrashed_) += 1;
        SideFailures& side =
            result.endSide >= 0 ? failures_[static_cast<std::size_t>(result.endSide)] : unknown_;
        (result.end == GameEnd::kHung ? side.hangs : side.crashes) += 1;
    }
    set_.push_back(result);
    // An unfinished set waits here unscored, though its games and failures are already counted.
    if (static_cast<int>(set_.size()) < sides_) return true;
    ScoreSet();
    set_.clear();
    return decision_ == SprtDecision::kContinue;
}

void Scoring::ScoreSet() {
    ++setsTaken_;
    // One failed game drops the whole set before any tally changes, since the other games would
    // not give each side each place.
    for (const GameResult& game : set_) {
        if (game.end != GameEnd::kPlayed) {
            ++setsLeftOut_;
            return;
        }
    }
    for (int other = 1; other < sides_; ++other) {
        Comparison& comparison = comparisons_[static_cast<std::size_t>(other - 1)];
        int halfPoints = 0;
        std::int64_t difference = 0;
        for (const GameResult& game : set_) {
            const std::int64_t own = game.alive[0];
            const std::int64_t theirs = game.alive[static_cast<std::size_t>(other)];
            const Outcome outcome = Compare(own, theirs);
            halfPoints += HalfPoints(outcome);
            difference += own - theirs;
            (outcome == Outcome::kWin    ? comparison.wins
             : outcome == Outcome::kDraw ? comparison.draws
                                         : comparison.losses) += 1;
        }
        comparison.tally.Add(halfPoints);
        comparison.aliveDifference.Add(difference);
    }
    // The sides in the first two places (Amber's and Cobalt's) of each game.
    const auto sideIn = [this](int place, int round) {
        // Adding sides_ keeps the remainder from going negative: with three sides, place 0 in
        // round 2 gives (0 - 2 + 3) % 3 = 1, the second side.
        return static_cast<std::size_t>((place - round + sides_) % sides_);
    };
    int placeHalfPoints = 0;
    for (const GameResult& game : set_) {
        const std::size_t first = sideIn(0, game.round);
        const std::size_t second = sideIn(1, game.round);
        const Outcome outcome = Compare(game.alive[first], game.alive[second]);
        placeHalfPoints += HalfPoints(outcome);
        (outcome == Outcome::kWin    ? placeWins_
         : outcome == Outcome::kDraw ? placeDraws_
                                     : placeLosses_) += 1;
    }
    placeBias_.Add(placeHalfPoints);
    // Reached only by sets scored in full, so a seed left out cannot bring about a decision.
    if (sprt_) {
        llr_ = LogLikelihoodRatio(comparisons_.front().tally, *sprt_);
        decision_ = Decide(llr_, *sprt_);
        if (decision_ != SprtDecision::kContinue) decidedAtSeed_ = set_.front().seed;
    }
}

}  // namespace torvasin::arena::match
