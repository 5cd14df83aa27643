/*
 * Reads an experiment from TOML or JSON and answers questions about its factors. TOML is first
 * turned into JSON, so that both forms go through FromJson, which takes the design, the factors
 * and the outputs in that order. Reader does the checks on keys, types and ranges, and the first
 * problem ends the reading with a BadInput that names the experiment. Relative paths are joined to
 * the experiment's folder on the way. Factor's methods then give the designs a count and a value
 * by index, whether the factor is a list or a range.
 */
#include "sweep/Experiment.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "SystemError.h"
#include "program/Options.h"
#include "world/World.h"

namespace torvasin::arena::sweep {
namespace {

// The largest a range may be: a factor's values and a design's points.
constexpr std::int64_t kMaxValues = 1000000;

// The world options a factor may vary, in their columns' order.
constexpr const char* kWorldOptions[] = {"width", "height", "kinds", "organisms", "ticks"};

// Checks JSON values on behalf of FromJson. It holds only the name put before each message and the
// folder for library paths; callers pass the dotted name of the setting, such as "design.points",
// for the message.
class Reader {
public:
    Reader(std::string name, std::string folder)
        : name_(std::move(name)), folder_(std::move(folder)) {}

    [[noreturn]] void Fail(const std::string& reason) const {
        throw BadInput(name_ + ": " + reason);
    }

    // Refuses any key of `table` not among `known`.
    void OnlyKeys(const Json& table, const std::string& where,
                  const std::vector<std::string>& known) const {
        for (const auto& [key, value] : table.items()) {
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            std::string names;
            for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
            Fail(where + "'" + key + "' is not a key here (" + names + ")");
        }
    }

    // A missing table reads as an empty one, so callers need not treat it apart. Otherwise the
    // result refers into parent, which must stay in place and unchanged while it is used.
    const Json& Table(const Json& parent, const std::string& key, const std::string& where) const {
        static const Json empty = Json::object();
        const auto found = parent.find(key);
        if (found == parent.end()) return empty;
        if (!found->is_object()) Fail(where + key + ": expected a table");
        return *found;
    }

    std::int64_t Whole(const Json& value, const std::string& what, std::int64_t low,
                       std::int64_t high) const {
        // An unsigned value past INT64_MAX would turn negative in the conversion below, so it is
        // refused first. A real number is refused too, even 3.0.
        if (!value.is_number_integer() ||
            (value.is_number_unsigned() &&
             value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
            Fail(what + ": expected a whole number, got " + value.dump());
        }
        const std::int64_t number = value.get<std::int64_t>();
        if (number < low || number > high) {
            Fail(what + ": " + std::to_string(number) + " is not a whole number from " +
                 std::to_string(low) + " to " + std::to_string(high));
        }
        return number;
    }

    // JSON text gives a non-negative number as unsigned, so its seeds may use all 64 bits.
    // Integers from TOML arrive signed and go through Whole, which refuses negative ones and ends
    // at INT64_MAX.
    std::uint64_t Seed(const Json& value, const std::string& what) const {
        if (value.is_number_unsigned()) return value.get<std::uint64_t>();
        return static_cast<std::uint64_t>(Whole(value, what, 0, INT64_MAX));
    }

    std::string Text(const Json& value, const std::string& what) const {
        if (!value.is_string() || value.get<std::string>().empty()) {
            Fail(what + ": expected a file name, got " + value.dump());
        }
        return value.get<std::string>();
    }

    // A value, a list of values, or (for numbers) a range {min, max, step}.
    Factor ReadFactor(const Json& value, const std::string& option, bool library) const {
        Factor factor;
        factor.option = option;
        factor.library = library;
        const std::string what = "factors." + (library ? "kinds." : std::string()) + option;
        // Turns one item into the text a run is given: a path from the experiment's folder, or a
        // number written in decimal.
        const auto one = [&](const Json& item) {
            if (library) return FromFolder(folder_, Text(item, what));
            // The range is the option's; the run's own grammar checks it.
            return std::to_string(Whole(item, what, 0, INT64_MAX));
        };
        if (value.is_object()) {
            if (library) Fail(what + ": expected a file name or a list of them");
            OnlyKeys(value, what + ": ", {"min", "max", "step"});
            // Checked before the lookups below, because operator[] on a constant Json object
            // requires the key to be there.
            if (!value.contains("min") || !value.contains("max")) {
                Fail(what + ": a range has a min and a max");
            }
            factor.ranged = true;
            factor.min = Whole(value["min"], what + ".min", 0, INT64_MAX);
            factor.max = Whole(value["max"], what + ".max", 0, INT64_MAX);
            if (value.contains("step")) {
                // A step of at least 1 keeps the range rising and the divisions here and in Count
                // away from zero.
                factor.step = Whole(value["step"], what + ".step", 1, INT64_MAX);
            }
            if (factor.max < factor.min) {
                Fail(what + ": the range ends (max " + std::to_string(factor.max) +
                     ") before it starts (min " + std::to_string(factor.min) + ")");
            }
            // The quotient is one less than the number of values: 0 to 999999 by 1 gives 999999
            // and passes with 1000000 values, while a max of 1000000 is refused. Both ends are
            // non-negative and in order by now, so the subtraction cannot overflow.
            if ((factor.max - factor.min) / factor.step >= kMaxValues) {
                Fail(what + ": the range has more than " + std::to_string(kMaxValues) + " values");
            }
        } else if (value.is_array()) {
            // Keeps Count at 1 or more, which Factorial needs as it divides by it.
            if (value.empty()) Fail(what + ": the list is empty");
            for (const Json& item : value) factor.list.push_back(one(item));
        } else {
            factor.list.push_back(one(value));
        }
        return factor;
    }

private:
    std::string name_;
    std::string folder_;  // where the experiment's paths lead from
};

// The TOML document as JSON: tables keep their keys, arrays their items.
Json ToJson(const toml::node& node, const std::string& name) {
    // Calls itself for each value of a table and each item of an array; name serves only the error
    // message.
    if (const toml::table* table = node.as_table()) {
        Json object = Json::object();
        for (const auto& [key, value] : *table)
            object[std::string(key.str())] = ToJson(value, name);
        return object;
    }
    if (const toml::array* array = node.as_array()) {
        Json list = Json::array();
        for (const toml::node& item : *array) list.push_back(ToJson(item, name));
        return list;
    }
    if (const auto* number = node.as_integer()) return number->get();
    if (const auto* text = node.as_string()) return text->get();
    if (const auto* flag = node.as_boolean()) return flag->get();
    // No setting takes a real number, but it is passed on so that the later refusal can name the
    // setting.
    if (const auto* real = node.as_floating_point()) return real->get();
    const toml::source_position at = node.source().begin;
    throw BadInput(name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                   ": a date or a time is not a value of an experiment");
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw BadInput(path + ": " + host::ErrnoReason(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BadInput(path + ": " + host::ErrnoReason(errno));
    std::error_code error;
    // On Linux a directory can be opened for reading, so opening it is not refusal enough. With
    // the error code given, a failed query counts as no directory instead of throwing.
    if (std::filesystem::is_directory(path, error)) throw BadInput(path + ": Is a directory");
    return text;
}

// Empty for a bare file name, which FromFolder takes to mean that paths stay as written.
std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

Experiment FromJson(Json read, const std::string& name, const std::string& folder) {
    const Reader reader(name, folder);
    if (!read.is_object()) reader.Fail("expected a table of design, factors and outputs");
    reader.OnlyKeys(read, "", {"design", "factors", "outputs"});
    Experiment experiment;
    experiment.file = name;
    experiment.folder = folder;

    const Json& design = reader.Table(read, "design", "");
    reader.OnlyKeys(design,
                    "design: ", {"kind", "replicates", "seed", "points", "sampling-seed", "file"});
    const std::string kind =
        design.contains("kind") ? reader.Text(design["kind"], "design.kind") : "factorial";
    // Refuses a setting that belongs to another kind of design instead of ignoring it, such as
    // points in a factorial one. It is called after the branches below have settled the design.
    const auto allowed = [&](const char* key, bool here) {
        if (design.contains(key) && !here) {
            reader.Fail(std::string("design.") + key + " is not a setting of a " + kind +
                        " design");
        }
    };
    if (kind == "factorial") {
        experiment.design = DesignKind::kFactorial;
    } else if (kind == "latin-hypercube") {
        experiment.design = DesignKind::kLatinHypercube;
        if (!design.contains("points")) reader.Fail("design.points: a latin-hypercube needs it");
        // At least 1, because LatinHypercube divides by the number of points.
        experiment.points = reader.Whole(design["points"], "design.points", 1, kMaxValues);
        if (design.contains("sampling-seed")) {
            experiment.samplingSeed = reader.Seed(design["sampling-seed"], "design.sampling-seed");
        }
    } else if (kind == "table") {
        experiment.design = DesignKind::kTable;
        if (!design.contains("file")) reader.Fail("design.file: a table design needs it");
        experiment.pointsFile = FromFolder(folder, reader.Text(design["file"], "design.file"));
    } else {
        reader.Fail("design.kind: '" + kind +
                    "' is not a design (factorial, latin-hypercube, table)");
    }
    allowed("points", experiment.design == DesignKind::kLatinHypercube);
    allowed("sampling-seed", experiment.design == DesignKind::kLatinHypercube);
    allowed("file", experiment.design == DesignKind::kTable);
    if (design.contains("replicates")) {
        experiment.replicates =
            reader.Whole(design["replicates"], "design.replicates", 1, kMaxRuns);
    }
    if (design.contains("seed")) experiment.seed = reader.Seed(design["seed"], "design.seed");
    // The seeds run from seed to seed + replicates - 1, and the test is arranged so that the sum
    // is never formed. From the largest seed, 18446744073709551615, 1 replicate passes (0 > 0 is
    // false) and 2 are refused (1 > 0).
    if (static_cast<std::uint64_t>(experiment.replicates - 1) >
        std::numeric_limits<std::uint64_t>::max() - experiment.seed) {
        reader.Fail("design.replicates: " + std::to_string(experiment.replicates) + " seeds from " +
                    std::to_string(experiment.seed) + " go past the last seed");
    }

    const Json& factors = reader.Table(read, "factors", "");
    std::vector<std::string> known(std::begin(kWorldOptions), std::end(kWorldOptions));
    reader.OnlyKeys(factors, "factors: ", known);
    // Goes by the list of options and not by the file's keys, so the factors have the same order
    // however the file is written.
    for (const char* option : kWorldOptions) {
        const auto found = factors.find(option);
        if (found == factors.end()) continue;
        // kinds has two table forms. With a min it is a range for the number of kinds and goes to
        // ReadFactor below; without one it holds libraries by kind, with an optional count. A
        // table with only a max falls here and is refused for an unknown key.
        if (std::string(option) == "kinds" && found->is_object() && !found->contains("min")) {
            // The kinds' libraries, and perhaps their number.
            std::vector<std::string> keys{"count"};
            for (int k = 0; k < kMaxKinds; ++k) keys.emplace_back(KindName(k));
            reader.OnlyKeys(*found, "factors.kinds: ", keys);
            if (found->contains("count")) {
                // Stored under the option "kinds", so its column is the same as when the number is
                // given directly. The count may itself be a list or a range.
                Factor count = reader.ReadFactor((*found)["count"], "kinds", false);
                experiment.factors.push_back(std::move(count));
            }
            continue;
        }
        experiment.factors.push_back(reader.ReadFactor(*found, option, false));
    }
    // The libraries wait until the loop above is done, since organisms and ticks come after kinds
    // there and library columns follow all the world options.
    if (const auto kinds = factors.find("kinds");
        kinds != factors.end() && kinds->is_object() && !kinds->contains("min")) {
        for (int k = 0; k < kMaxKinds; ++k) {
            if (kinds->contains(KindName(k))) {
                experiment.factors.push_back(
                    reader.ReadFactor((*kinds)[KindName(k)], KindName(k), true));
            }
        }
    }

    const Json& outputs = reader.Table(read, "outputs", "");
    std::vector<std::string> outputKeys = OutputKeys();
    outputKeys.emplace_back("stats-organisms-memory");
    reader.OnlyKeys(outputs, "outputs: ", outputKeys);
    for (const std::string& key : OutputKeys()) {
        if (outputs.contains(key)) {
            // Keyed by the option as a command line spells it, "--stats" for stats.
            experiment.outputs["--" + key] =
                FromFolder(folder, reader.Text(outputs[key], "outputs." + key));
        }
    }
    if (outputs.contains("stats-organisms-memory")) {
        if (!outputs["stats-organisms-memory"].is_boolean()) {
            reader.Fail("outputs.stats-organisms-memory: expected true or false");
        }
        experiment.organismsMemory = outputs["stats-organisms-memory"].get<bool>();
        // Only true needs the stats-organisms file; false is accepted without it.
        if (experiment.organismsMemory && !outputs.contains("stats-organisms")) {
            reader.Fail(
                "outputs.stats-organisms-memory adds columns to stats-organisms; name "
                "that file too");
        }
    }
    // Must stay last: design, factors and outputs refer into read, and moving it earlier would
    // pull their contents away.
    experiment.read = std::move(read);
    return experiment;
}

}  // namespace

// The prefix keeps a library apart from a world option, and the form is the one ColumnFactor in
// Design.cpp recognises.
std::string Factor::Column() const { return library ? "library_" + option : option; }

// The max is a value only when a step lands on it: 10 to 20 by 4 gives 10 / 4 + 1 = 3 values,
// namely 10, 14 and 18.
std::int64_t Factor::Count() const {
    return ranged ? (max - min) / step + 1 : static_cast<std::int64_t>(list.size());
}

// The index must be from 0 to Count() - 1. In the range 10 to 20 by 4, index 2 gives 10 + 2 * 4 =
// 18.
std::string Factor::ValueAt(std::int64_t index) const {
    return ranged ? std::to_string(min + index * step) : list[static_cast<std::size_t>(index)];
}

// Null when no factor has the column. The pointer leads into factors, so adding to them or sorting
// them makes it stale.
const Factor* Experiment::Find(const std::string& column) const {
    for (const Factor& factor : factors) {
        if (factor.Column() == column) return &factor;
    }
    return nullptr;
}

const std::vector<std::string>& OutputKeys() {
    static const std::vector<std::string> keys{"stats", "events", "stats-organisms"};
    return keys;
}

std::string FromFolder(const std::string& folder, const std::string& path) {
    // An absolute path does not depend on the folder. From the folder "runs", "points.csv" becomes
    // "runs/points.csv" on Linux; from "." it stays as written, without a "./" before it.
    if (folder.empty() || folder == "." || std::filesystem::path(path).is_absolute()) return path;
    return (std::filesystem::path(folder) / path).string();
}

Experiment ReadExperiment(const std::string& path) {
    const std::string text = ReadWhole(path);
    const std::string folder = FolderOf(path);
    // The size is tested first because size() - 5 would wrap for a shorter path. The match is
    // case-sensitive, and a path with another ending is read as TOML.
    const bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    if (json) return ParseExperiment(text, path, folder);
    Json read;
    try {
        // A BadInput that ToJson throws for a date passes the handler below unchanged, as it
        // already names the place.
        read = ToJson(toml::parse(text, path), path);
    } catch (const toml::parse_error& error) {
        const toml::source_position at = error.source().begin;
        throw BadInput(path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                       ": " + std::string(error.description()));
    }
    return FromJson(std::move(read), path, folder);
}

Experiment ParseExperiment(const std::string& jsonText, const std::string& name,
                           const std::string& folder) {
    Json read;
    try {
        read = Json::parse(jsonText);
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = error.what();
        // Cuts off the library's bracketed tag. The search text has a space, so it does not match
        // the "parse_error" inside the tag; if it is not found, the whole message is kept.
        const std::size_t at = what.find("parse error");
        throw BadInput(name + ": " + (at == std::string::npos ? what : what.substr(at)));
    }
    return FromJson(std::move(read), name, folder);
}

}  // namespace torvasin::arena::sweep
