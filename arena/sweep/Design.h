// The points of an experiment's design: each point a value for every
// factor, in the experiment's factor order.
//
// - factorial: every combination of the factors' values, the last factor
//   varying fastest;
// - latin-hypercube: N points; each factor's values, in order, are cut into
//   N strata of equal size, and each stratum holds one point, the strata
//   matched across factors at random (the design's own sampling seed) and a
//   value drawn within each. A factor with fewer values than points has each
//   value in as many points as any other, give or take one;
// - table: one point per row of a CSV file whose header names the factors'
//   columns ("width", "library_Amber"); a factor the file leaves out keeps
//   the one value the experiment gives it.
#ifndef TORVASIN_ARENA_SWEEP_DESIGN_H
#define TORVASIN_ARENA_SWEEP_DESIGN_H

#include <cstdint>
#include <string>
#include <vector>

#include "sweep/Experiment.h"

namespace torvasin::arena::sweep {

struct Point {
    std::vector<std::string> values;  // by factor
    std::string where;                // "point 3", or "points.csv line 4", for errors
};

// Every point of the design (at most kMaxRuns x replicates runs in all);
// the factors of a table design are those of its file's header added to the
// experiment's. Throws BadInput.
std::vector<Point> DesignPoints(Experiment& experiment);

// The stratum, from 0, of value `index` of `count` values cut into `strata`
// equal strata: the one a Latin hypercube's check finds each point in.
std::int64_t StratumOf(std::int64_t index, std::int64_t count, std::int64_t strata);

// The rows of a CSV file (RFC 4180: quoted fields, doubled quotes); throws
// BadInput naming the file and the line.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path);

}  // namespace torvasin::arena::sweep

#endif  // TORVASIN_ARENA_SWEEP_DESIGN_H
