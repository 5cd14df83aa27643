// An experiment: the factors a sweep varies, its design, its replicates and
// what each run writes, read from a TOML or a JSON file.
//
//   [design]
//   kind = "factorial"     # or "latin-hypercube" (points = N, sampling-seed)
//                          # or "table" (file = "points.csv")
//   replicates = 3         # seeds per point: seed, seed + 1, ...
//   seed = 11
//   [factors]
//   width = [48, 96]       # a list; a single value; or { min, max[, step] }
//   ticks = 40
//   [factors.kinds]        # the library of each kind, by the kind's name;
//   Amber = ["Torvasin.so"]    # count = N (or a list, a range) sets --kinds
//   [outputs]              # each run's files, gathered into one each
//   stats = "stats.csv"    # also events, stats-organisms, stats-organisms-memory
//
// "kinds" is either the number of kinds (a value, a list or a range) or the
// table above. Paths in the file are read from the file's own folder. Every
// mistake is refused as BadInput, "FILE: what is wrong".
#ifndef TORVASIN_ARENA_SWEEP_EXPERIMENT_H
#define TORVASIN_ARENA_SWEEP_EXPERIMENT_H

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace torvasin::arena::sweep {

using Json = nlohmann::ordered_json;

// One factor: a world option ("width", "height", "kinds", "organisms",
// "ticks") or the library of one kind. Its values are a list, or the whole
// numbers of a range from min to max by step.
struct Factor {
    std::string option;             // the option's name, or the kind's for a library
    bool library = false;           // the library of the kind `option`
    std::vector<std::string> list;  // the values, as the run's options take them
    bool ranged = false;
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;

    // "width", or "library_Amber": its column in the tables.
    std::string Column() const;
    std::int64_t Count() const;
    std::string ValueAt(std::int64_t index) const;
};

enum class DesignKind { kFactorial, kLatinHypercube, kTable };

struct Experiment {
    std::string file;    // as given
    std::string folder;  // the file's folder, where its paths lead from
    Json read;           // the experiment as read, for the manifest
    // In the order of their columns: the world options, then the kinds'
    // libraries in the kinds' order.
    std::vector<Factor> factors;
    DesignKind design = DesignKind::kFactorial;
    std::int64_t points = 0;         // a Latin hypercube's
    std::uint64_t samplingSeed = 1;  // a Latin hypercube's own seed
    std::string pointsFile;          // a table's file, as a path from here
    std::int64_t replicates = 1;
    std::uint64_t seed = 1;
    // Each run's own outputs besides the summary, by option ("--stats"), and
    // the file the sweep gathers them into (a path from here).
    std::map<std::string, std::string> outputs;
    bool organismsMemory = false;  // stats-organisms-memory
    // The arena's options given to every run after its own (a sweep's
    // command line after "--"): --plugin, say.
    std::vector<std::string> arguments;

    const Factor* Find(const std::string& column) const;
};

// The run outputs an experiment may name, by key: "stats", "events",
// "stats-organisms"; each the run's option of that name.
const std::vector<std::string>& OutputKeys();

// Reads the file: TOML, or JSON when its name ends in .json.
Experiment ReadExperiment(const std::string& path);
// An experiment from its JSON text (as a file would hold it); `name` names
// it in errors, `folder` is where its paths lead from.
Experiment ParseExperiment(const std::string& jsonText, const std::string& name,
                           const std::string& folder);

// A path of the experiment's, from its folder: as it is when absolute or
// when the folder is the current one.
std::string FromFolder(const std::string& folder, const std::string& path);

}  // namespace torvasin::arena::sweep

#endif  // TORVASIN_ARENA_SWEEP_EXPERIMENT_H
