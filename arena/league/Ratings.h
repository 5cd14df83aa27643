// The league's ratings: a Bradley-Terry model fitted to every game at once
// by maximum likelihood, anchored on one entrant, with 95 % intervals from a
// seeded bootstrap over the seeds. Pure functions of the results: no I/O.
//
// The model: entrant a scores against b, in a game, s with expectation
// 1 / (1 + 10^(-(r_a - r_b) / 400)); a draw is half a win, so the
// likelihood of a pairing's games is p^W (1 - p)^(N - W) with W its points
// and N its games. Each pairing played also gets one virtual drawn game, a
// prior that keeps an entrant who wins every game finite; at a few hundred
// games a pairing it moves a rating by well under its interval.
//
// The bootstrap draws the seeds with replacement, each seed carrying every
// pairing's games on it (the games of a seed share a world, so the seed is
// the unit) and fits again; an entrant's 95 % interval is its rating +-
// 1.96 standard deviations of its ratings over the draws (steadier than
// their 2.5 and 97.5 % points at a few hundred draws, which cover less
// than they claim); the likelihood that one entrant is
// better than another is the share of draws that rate it higher. Where the
// draws do not vary (seeds that all gave the same), the interval is the
// model's own, the rating +- 1.96 standard errors from its information.
#ifndef TORVASIN_ARENA_LEAGUE_RATINGS_H
#define TORVASIN_ARENA_LEAGUE_RATINGS_H

#include <cstdint>
#include <vector>

namespace torvasin::arena::league {

// One seed's games of one pairing: the points a scored against b (half
// points / 2) over that many games; a seed with none scored is left out.
struct SeedResult {
    int a = 0;
    int b = 0;
    std::int64_t seed = 0;  // the seed's index in the league's range, from 0
    double points = 0;
    int games = 0;
};

struct Rating {
    double rating = 0;  // Elo, the anchor's 0
    double low = 0;     // its 95 % interval
    double high = 0;
};

// The ratings of `entrants` fitted to the games, the anchor at 0.
std::vector<double> FitRatings(int entrants, int anchor, const std::vector<SeedResult>& results);

// Which entrants the pairings with games scored connect to the anchor.
std::vector<bool> ConnectedToAnchor(int entrants, int anchor,
                                    const std::vector<SeedResult>& results);

struct LeagueRatings {
    std::vector<Rating> ratings;
    // better[a][b]: the share of the bootstrap's draws that rate a above b
    // (ties count half).
    std::vector<std::vector<double>> better;
    int draws = 0;
};

// The fit with its bootstrap over `seeds` seeds (indices 0 to seeds - 1),
// `draws` draws from a generator seeded with `seed`.
LeagueRatings RateLeague(int entrants, int anchor, std::int64_t seeds,
                         const std::vector<SeedResult>& results, int draws, std::uint64_t seed);

// Spearman's rank correlation of two lists of values (no ties expected).
double Spearman(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace torvasin::arena::league

#endif  // TORVASIN_ARENA_LEAGUE_RATINGS_H
