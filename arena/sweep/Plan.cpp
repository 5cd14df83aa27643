// The runs of a sweep and its manifest (Sweep.h).
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "Library.h"
#include "match/Sha256.h"
#include "program/Arena.h"
#include "program/CommandLine.h"
#include "program/RunCommand.h"
#include "sweep/Sweep.h"
#include "world/World.h"

namespace torvasin::arena::sweep {
namespace {

// The world options every run is given, in this order, whatever the
// experiment varies: a run's arguments say all that shapes it.
constexpr const char* kWorld[] = {"width", "height", "kinds", "organisms", "ticks"};

// The values come from a default-constructed Options, so a sweep follows the arena's own defaults
// when they change. A name that matches none of the four tests gets the ticks, so an option added
// to kWorld needs its own branch here.
std::string Default(const std::string& option) {
    const Options defaults;
    if (option == "width") return std::to_string(defaults.world.width);
    if (option == "height") return std::to_string(defaults.world.height);
    if (option == "kinds") return std::to_string(defaults.world.kinds);
    if (option == "organisms") return std::to_string(defaults.world.perKind);
    return std::to_string(defaults.ticks);
}

// Turns a kind's name into its index, by comparing it with KindName of each index below kMaxKinds.
// The result is -1 for a name that is no kind's, such as "width", so callers must check
// Factor::library before they use it as an index.
int KindIndex(const std::string& name) {
    for (int k = 0; k < kMaxKinds; ++k) {
        if (name == KindName(k)) return k;
    }
    return -1;
}

// The number of kinds when the experiment does not vary it: the arena's
// default, or more to hold the last kind given a library.
std::string KindsWithout(const Experiment& experiment) {
    int kinds = std::stoi(Default("kinds"));
    for (const Factor& factor : experiment.factors) {
        // An index counts from 0, so the kind at index 6 needs at least 7 kinds. The count is only
        // ever raised above the default, never lowered.
        if (factor.library) kinds = std::max(kinds, KindIndex(factor.option) + 1);
    }
    return std::to_string(kinds);
}

}  // namespace

// Goes through the design's points in order and, within each, through its replicates, building
// each run's arguments and key. Libraries are hashed on first use, and the first run of each point
// is checked before anything is played. The experiment is taken by value because it is changed
// hands into the plan at the end.
SweepPlan PlanSweep(Experiment experiment, const std::string& program) {
    // What the sweep itself gives each run, or what would make a run other
    // than one run whose files the sweep takes.
    static const char* const kSweeps[] = {"--width",
                                          "--height",
                                          "--kinds",
                                          "--organisms",
                                          "--ticks",
                                          "--seed",
                                          "--kind",
                                          "--runs",
                                          "--jobs",
                                          "--keep-finished",
                                          "--batch-worker",
                                          "--summary",
                                          "--stats",
                                          "--events",
                                          "--stats-organisms",
                                          "--stats-organisms-memory",
                                          "--svg",
                                          "--no-svg",
                                          "--html"};
    for (const std::string& argument : experiment.arguments) {
        // Both spellings are caught: "--seed=5" is cut at the '=' to "--seed", and without an '='
        // find gives npos, so the whole argument is compared.
        const std::string option = argument.substr(0, argument.find('='));
        if (std::find(std::begin(kSweeps), std::end(kSweeps), option) != std::end(kSweeps)) {
            throw BadInput("sweep: " + option +
                           " is not for the runs' options after '--': the experiment and the "
                           "sweep's own options give it");
        }
    }
    SweepPlan plan;
    plan.program = program;
    const std::vector<Point> points = DesignPoints(experiment);
    const std::string defaultLibrary =
        (std::filesystem::path(program).parent_path() / host::LibraryFile("Torvasin")).string();
    // Marks, over all points, the kinds whose given library at least one run uses. The check after
    // the loop needs it, since a single point may rightly leave a kind out.
    std::vector<bool> kindPlays(kMaxKinds, false);
    // Gives a library's digest and reads each path only once: plan.libraries serves as the cache
    // and later as the manifest's list. Paths are compared as text, so two spellings of one file
    // make two entries. A file that cannot be read is refused as BadInput, with `what` saying
    // which use of it failed.
    const auto hash = [&](const std::string& path, const std::string& what) {
        for (const LibraryFile& library : plan.libraries) {
            if (library.path == path) return library.sha256;
        }
        try {
            plan.libraries.push_back({path, match::Sha256OfFile(path)});
        } catch (const std::runtime_error& error) {
            throw BadInput(experiment.file + ": " + what + ": " + error.what());
        }
        return plan.libraries.back().sha256;
    };

    for (std::size_t p = 0; p < points.size(); ++p) {
        const Point& point = points[p];
        std::vector<std::string> world;
        for (const char* option : kWorld) {
            // Starts from the default, which a factor of the same name then replaces with the
            // point's value. point.values runs parallel to experiment.factors, so one index f
            // serves both.
            std::string value =
                option == std::string("kinds") ? KindsWithout(experiment) : Default(option);
            for (std::size_t f = 0; f < experiment.factors.size(); ++f) {
                const Factor& factor = experiment.factors[f];
                if (!factor.library && factor.option == option) value = point.values[f];
            }
            world.push_back("--" + std::string(option));
            world.push_back(value);
        }
        // world holds option and value in turn, in kWorld's order, so index 5 is the value of
        // "--kinds". Reordering kWorld would break this. A value that is not a whole number counts
        // as 0 kinds here, so no library is named for the point.
        const int kinds = static_cast<int>(WholeNumber(world[5]).value_or(0));
        std::vector<std::string> kindArguments;
        std::string digestOfLibraries;
        std::vector<bool> named(kMaxKinds, false);
        for (std::size_t f = 0; f < experiment.factors.size(); ++f) {
            const Factor& factor = experiment.factors[f];
            const int kind = KindIndex(factor.option);
            // The library test must come first, as a world option has the index -1. A library of a
            // kind beyond this point's number is left out: with 2 kinds, those at index 2 and
            // above get no "--kind".
            if (!factor.library || kind >= kinds) continue;
            kindPlays[static_cast<std::size_t>(kind)] = true;
            named[static_cast<std::size_t>(kind)] = true;
            kindArguments.push_back("--kind");
            kindArguments.push_back(factor.option + "=" + point.values[f]);
            // The arguments hold only the library's path, so its digest is gathered as well. A
            // library rebuilt under the same name then gives the run another key.
            digestOfLibraries +=
                hash(point.values[f], point.where + ": library of " + factor.option) + '\n';
        }
        // Kinds without a library of their own share the default one, so its digest is added once,
        // at the first such kind. When every kind is named, the default library is not read at all
        // and need not exist.
        for (int kind = 0; kind < kinds && kind < kMaxKinds; ++kind) {
            if (!named[static_cast<std::size_t>(kind)]) {
                digestOfLibraries += hash(defaultLibrary, "the default library") + '\n';
                break;
            }
        }
        // A kind that the point does not have has no library.
        std::vector<std::string> values = point.values;
        // The cell is emptied rather than removed, so that values keeps one entry per factor and
        // its indexes still match. Points that differ only in such a library still remain separate
        // runs.
        for (std::size_t f = 0; f < experiment.factors.size(); ++f) {
            if (experiment.factors[f].library && KindIndex(experiment.factors[f].option) >= kinds) {
                values[f].clear();
            }
        }
        for (std::int64_t r = 1; r <= experiment.replicates; ++r) {
            SweepRun run;
            // Runs are numbered from 1 across the whole plan, a point's replicates side by side:
            // with 3 replicates, point 2 has the runs 4, 5 and 6. PlayRuns relies on run r being
            // at index r - 1.
            run.run = static_cast<std::int64_t>(plan.runs.size()) + 1;
            run.point = static_cast<std::int64_t>(p) + 1;
            run.replicate = r;
            // Replicate 1 takes the experiment's seed itself: seed 11 with 3 replicates gives 11,
            // 12 and 13. Each point uses the same seeds.
            run.seed = experiment.seed + static_cast<std::uint64_t>(r - 1);
            run.values = values;
            run.arguments = world;
            run.arguments.push_back("--seed");
            run.arguments.push_back(std::to_string(run.seed));
            run.arguments.insert(run.arguments.end(), kindArguments.begin(), kindArguments.end());
            run.arguments.insert(run.arguments.end(), experiment.arguments.begin(),
                                 experiment.arguments.end());
            // A point's replicates differ only in their seed and key, so checking the first is
            // enough.
            if (r == 1) {
                // Checked as it is played, its outputs' options included.
                try {
                    // Only the refusal matters and the parsed options are dropped. "runs" merely
                    // fills the folder's place in the output paths; nothing is written there.
                    RunOptions(PlayedArguments(experiment, run, "runs"));
                } catch (const BadInput& error) {
                    throw BadInput(experiment.file + ": " + point.where + ": " + error.what());
                }
            }
            // Each word ends with a newline, so that "ab", "c" and "a", "bc" do not give the same
            // text to hash.
            std::string words;
            for (const std::string& word : run.arguments) words += word + '\n';
            // The key names the run's files, so a finished run is found again only while its
            // number, arguments and libraries' contents are unchanged. The number in front also
            // keeps two runs with equal arguments apart. The output options are not hashed, as
            // they depend on the folder.
            run.key = std::to_string(run.run) + "-" +
                      match::Sha256(words + digestOfLibraries).substr(0, 16);
            plan.runs.push_back(std::move(run));
        }
    }
    for (const Factor& factor : experiment.factors) {
        const int kind = KindIndex(factor.option);
        // A library given to a kind that every point leaves out would have no effect on any run,
        // so it is refused rather than ignored.
        if (factor.library && !kindPlays[static_cast<std::size_t>(kind)]) {
            throw BadInput(experiment.file + ": factors.kinds." + factor.option +
                           ": no run has the kind " + factor.option +
                           " (factors.kinds.count sets how many kinds a run has)");
        }
    }
    // Moved only now, because everything above still reads the experiment.
    plan.experiment = std::move(experiment);
    return plan;
}

// Builds the record from the plan alone, without reading any file. Json keeps its keys in the
// order they are set, so the order of the statements here is the order in the manifest.
Json Manifest(const SweepPlan& plan, const std::vector<std::string>& command) {
    const Experiment& experiment = plan.experiment;
    Json manifest = Json::object();
    manifest["program"] = kProgram;
    manifest["version"] = Version();
    manifest["command"] = command;
    manifest["arena"] = plan.program;
    // The runs' paths lead from here.
    std::error_code error;
    // With the error_code, a failure gives an empty path instead of an exception, and the manifest
    // is still made.
    manifest["folder"] = std::filesystem::current_path(error).string();
    Json libraries = Json::array();
    for (const LibraryFile& library : plan.libraries) {
        libraries.push_back({{"path", library.path}, {"sha256", library.sha256}});
    }
    manifest["libraries"] = libraries;
    manifest["experiment"] = {{"file", experiment.file}, {"read", experiment.read}};
    Json factors = Json::array();
    for (const Factor& factor : experiment.factors) factors.push_back(factor.Column());
    manifest["factors"] = factors;
    Json runs = Json::array();
    for (const SweepRun& run : plan.runs) {
        Json values = Json::object();
        for (std::size_t f = 0; f < experiment.factors.size(); ++f) {
            const std::optional<std::uint64_t> number = WholeNumber(run.values[f]);
            // World options that are whole numbers are written as JSON numbers, so 48 and not
            // "48". A library stays text even if its path is all digits, and an emptied one is "".
            if (!experiment.factors[f].library && number) {
                values[experiment.factors[f].Column()] = *number;
            } else {
                values[experiment.factors[f].Column()] = run.values[f];
            }
        }
        std::string shell = kProgram;
        // Each word is quoted for a shell, so the line can be pasted to play this run alone. It
        // has none of the output options that PlayedArguments adds.
        for (const std::string& word : run.arguments) shell += " " + ShellWord(word);
        runs.push_back({{"run", run.run},
                        {"point", run.point},
                        {"replicate", run.replicate},
                        {"seed", run.seed},
                        {"factors", values},
                        {"arguments", run.arguments},
                        {"command", shell}});
    }
    manifest["runs"] = runs;
    return manifest;
}

}  // namespace torvasin::arena::sweep
