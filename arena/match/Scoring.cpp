/*
 * Gathers game results into sets, one a seed, and keeps running statistics of them. Add counts
 * each game and its failures at once and holds the game until there is one for each side; ScoreSet
 * then scores side 1 against every other side, has ScorePlaces compare the places if all games
 * were played, and tests the SPRT last, on the updated tally. Games must come in order, since sets
 * are cut by count, not by seed.
 */
#include "match/Scoring.h"

#include <stdexcept>

namespace torvasin::arena::match {

// Add indexes `ends` by the enum's value and this loop by position, so kGameEnds must list the
// ends in the order of their values.
std::int64_t SideFailures::Forfeited() const {
    std::int64_t games = 0;
    for (std::size_t end = 0; end < kGameEndCount; ++end) {
        if (kGameEnds[end].end != GameEnd::kPlayed) games += ends[end];
    }
    return games;
}

Scoring::Scoring(int sides, std::int64_t organisms, std::optional<SprtSettings> sprt,
                 Forfeits forfeits, ScoreKind score)
    : sides_(sides),
      sprt_(sprt),
      forfeits_(forfeits),
      score_(score),
      failures_(static_cast<std::size_t>(sides)) {
    // The side with index j is kept at comparisons_[j - 1]; index 0 is side 1 itself and has no
    // entry.
    for (int side = 1; side < sides; ++side) comparisons_.emplace_back(sides, organisms);
}

bool Scoring::Add(const GameResult& result) {
    // Another game would alter the figures the decision rests on, so a caller that goes on after a
    // false return gets an exception.
    if (decision_ != SprtDecision::kContinue) {
        throw std::logic_error("a game after the SPRT's decision");
    }
    ++gamesTaken_;
    const auto end = static_cast<std::size_t>(result.end);
    ++gamesEnded_[end];
    // Failed turns are added only for a game played to its end. Another end is booked once, to the
    // side whose turn caused it, or to unknown_ when endSide is negative.
    if (result.end == GameEnd::kPlayed) {
        for (int side = 0; side < sides_; ++side) {
            failures_[static_cast<std::size_t>(side)].failedTurns +=
                result.failed[static_cast<std::size_t>(side)];
        }
    } else {
        SideFailures& side =
            result.endSide >= 0 ? failures_[static_cast<std::size_t>(result.endSide)] : unknown_;
        ++side.ends[end];
    }
    set_.push_back(result);
    if (static_cast<int>(set_.size()) < sides_) return true;
    ScoreSet();
    set_.clear();
    return decision_ == SprtDecision::kContinue;
}

void Scoring::ScoreSet() {
    ++setsTaken_;
    bool allPlayed = true;
    for (const GameResult& game : set_) allPlayed = allPlayed && game.end == GameEnd::kPlayed;
    bool decidedSet = false;
    for (int other = 1; other < sides_; ++other) {
        Comparison& comparison = comparisons_[static_cast<std::size_t>(other - 1)];
        // The set's games between side 1 and this side, each an outcome and
        // side 1's share, or none for this pair.
        int halfPoints = 0;
        // These sums stay local until the whole set proves scorable, so a game without a result
        // for the pair leaves no trace of the earlier ones in the comparison.
        double share = 0;
        std::int64_t difference = 0;
        std::int64_t wins = 0, draws = 0, losses = 0, winsByForfeit = 0, lossesByForfeit = 0;
        bool scored = true;
        for (const GameResult& game : set_) {
            Outcome outcome = Outcome::kDraw;
            if (game.end == GameEnd::kPlayed) {
                const std::int64_t own = game.alive[0];
                const std::int64_t theirs = game.alive[static_cast<std::size_t>(other)];
                outcome = Compare(own, theirs);
                share += AliveShare(own, theirs);
                difference += own - theirs;
            } else if (forfeits_ == Forfeits::kLoss &&
                       (game.endSide == 0 || game.endSide == other)) {
                outcome = game.endSide == 0 ? Outcome::kLoss : Outcome::kWin;
                share += game.endSide == 0 ? 0 : 1;
                (game.endSide == 0 ? lossesByForfeit : winsByForfeit) += 1;
            } else {
                scored = false;
                break;
            }
            halfPoints += HalfPoints(outcome);
            (outcome == Outcome::kWin ? wins : outcome == Outcome::kDraw ? draws : losses) += 1;
        }
        if (!scored) {
            ++comparison.setsLeftOut;
            continue;
        }
        comparison.wins += wins;
        comparison.draws += draws;
        comparison.losses += losses;
        comparison.winsByForfeit += winsByForfeit;
        comparison.lossesByForfeit += lossesByForfeit;
        comparison.tally.Add(halfPoints);
        comparison.share.Add(share / sides_);
        // Games of 60 to 40 and 45 to 55 alive give 20 - 10 = 10, a mean of 5. A forfeited game
        // adds nothing to the sum and would count as a tie, so its set is kept out.
        if (allPlayed) {
            comparison.aliveDifference.Add(static_cast<double>(difference) / sides_);
        }
        // Only the pair of sides 1 and 2 drives the SPRT: a set left out here does not move the
        // ratio, even if it scored against a third side.
        if (other == 1) {
            shareTally_.Add(ShareHalfPoints(share / sides_));
            decidedSet = true;
        }
    }
    if (allPlayed) ScorePlaces();
    if (sprt_ && decidedSet) {
        const Comparison& first = comparisons_.front();
        // The ratio is taken afresh from the whole tally, not summed set by set.
        llr_ = LogLikelihoodRatio(score_ == ScoreKind::kShare ? shareTally_ : first.tally, *sprt_);
        decision_ = Decide(llr_, *sprt_);
        if (decision_ != SprtDecision::kContinue) decidedAtSeed_ = set_.front().seed;
    }
}

// Reads every side's alive count in every game, so it must run only on a set whose games were all
// played.
void Scoring::ScorePlaces() {
    // The side in a place in a round, and the round in which a side holds
    // a place.
    const auto sideIn = [this](int place, int round) {
        // Adding sides_ keeps the remainder from going negative: with 3 sides, place 0 in round 2
        // is held by (0 - 2 + 3) % 3 = 1.
        return static_cast<std::size_t>((place - round + sides_) % sides_);
    };
    const auto roundOf = [this](int side, int place) { return (place - side + sides_) % sides_; };
    const auto gameOf = [this](int round) -> const GameResult& {
        for (const GameResult& game : set_) {
            if (game.round == round) return game;
        }
        throw std::logic_error("a set without one of its rounds");
    };
    if (sides_ == 2) {
        int halfPoints = 0;
        for (const GameResult& game : set_) {
            const Outcome outcome =
                Compare(game.alive[sideIn(0, game.round)], game.alive[sideIn(1, game.round)]);
            halfPoints += HalfPoints(outcome);
            (outcome == Outcome::kWin    ? placeWins_
             : outcome == Outcome::kDraw ? placeDraws_
                                         : placeLosses_) += 1;
        }
        // Two games hold 4 half points, so a win and a draw for place 0 give 3 / 4 = 0.75; 0.5
        // means no bias.
        placeBias_.Add(halfPoints / 4.0);
        return;
    }
    // Each side meets the same opponents in both places, so its strength
    // and theirs cancel in the difference, whatever the rotation pairs.
    const auto halfPointsIn = [&](int side, int place) {
        const GameResult& game = gameOf(roundOf(side, place));
        int sum = 0;
        for (int other = 0; other < sides_; ++other) {
            if (other != side) {
                sum += HalfPoints(Compare(game.alive[static_cast<std::size_t>(side)],
                                          game.alive[static_cast<std::size_t>(other)]));
            }
        }
        return sum;
    };
    int difference = 0;
    for (int side = 0; side < sides_; ++side) {
        const int first = halfPointsIn(side, 0);
        const int second = halfPointsIn(side, 1);
        difference += first - second;
        (first > second ? placeWins_ : first == second ? placeDraws_ : placeLosses_) += 1;
    }
    // With K sides, one side's difference is at most 2 (K - 1) either way, so the quotient stays
    // within a half and the sample within 0 to 1. For 3 sides, a difference of 6 gives 0.5 + 6 /
    // 24 = 0.75.
    placeBias_.Add(0.5 + difference / (4.0 * sides_ * (sides_ - 1)));
}

}  // namespace torvasin::arena::match
