/*
 * Turns an experiment into its list of points, each holding one text value per factor in the order
 * of experiment.factors. DesignPoints picks one of three builders, and each checks the number of
 * runs before it builds any point. The factorial and Latin hypercube builders work with indices
 * and ask Factor::ValueAt for the text, so a range is never written out as a list. The table
 * builder also adds the file's columns to the experiment's factors and sorts them, so the factors
 * must be read after the points are made.
 */
#include "sweep/Design.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

#include "SystemError.h"
#include "program/Options.h"
#include "world/World.h"

namespace torvasin::arena::sweep {
namespace {

// Runs in one sweep at most.
constexpr std::int64_t kMaxSweepRuns = 1000000;

// A factor's place among the columns: the world options in the order of
// their options, then the libraries in the kinds' order.
int Rank(const Factor& factor) {
    // With no library among them, height ranks 1 and ticks 4; the first kind's library ranks 5. A
    // world option and a library are told apart by the flag, not by the name alone. Anything else
    // sorts last.
    static const char* const world[] = {"width", "height", "kinds", "organisms", "ticks"};
    for (int i = 0; i < 5; ++i) {
        if (!factor.library && factor.option == world[i]) return i;
    }
    for (int k = 0; k < kMaxKinds; ++k) {
        if (factor.library && factor.option == KindName(k)) return 5 + k;
    }
    return 5 + kMaxKinds;
}

// The factor a table's column names, or nothing.
std::optional<Factor> ColumnFactor(const std::string& column) {
    // The factor comes back with an empty list, which Table fills from the rows.
    for (const char* option : {"width", "height", "kinds", "organisms", "ticks"}) {
        if (column == option) return Factor{option, false, {}};
    }
    for (int k = 0; k < kMaxKinds; ++k) {
        if (column == std::string("library_") + KindName(k)) return Factor{KindName(k), true, {}};
    }
    return std::nullopt;
}

// A whole number below `bound` from the generator, without the bias of a
// plain remainder; the same on every platform.
std::uint64_t Below(std::mt19937_64& random, std::uint64_t bound) {
    // The limit is a multiple of bound, so each remainder is equally likely below it, and draws
    // from it upwards are thrown away. For bound 10, UINT64_MAX ends in 5, so the top six draws
    // are refused. The bound must not be 0. The standard fixes what mt19937_64 yields but not how
    // std::shuffle or its distributions use it, hence this function.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw = random();
    while (draw >= limit) draw = random();
    return draw % bound;
}

void CheckRuns(const Experiment& experiment, std::int64_t points) {
    // Dividing keeps points x replicates from overflowing. With 3 replicates the limit is 1000000
    // / 3 = 333333 points, so 333334 are refused. Replicates are at least 1, as the experiment's
    // reader requires.
    if (points > kMaxSweepRuns / experiment.replicates) {
        throw BadInput(experiment.file + ": the design has " + std::to_string(points) +
                       " points x " + std::to_string(experiment.replicates) +
                       " replicates, more than the " + std::to_string(kMaxSweepRuns) +
                       " runs a sweep takes");
    }
}

std::vector<Point> Factorial(const Experiment& experiment) {
    std::int64_t points = 1;
    for (const Factor& factor : experiment.factors) {
        // The product is tested before it is made, so it cannot overflow. One past the limit is
        // enough for CheckRuns to refuse the design with any number of replicates. Without factors
        // the product stays 1, which gives a single point with no values.
        if (factor.Count() > kMaxSweepRuns / points) {
            points = kMaxSweepRuns + 1;
            break;
        }
        points *= factor.Count();
    }
    CheckRuns(experiment, points);
    std::vector<Point> all;
    for (std::int64_t p = 0; p < points; ++p) {
        Point point;
        point.values.resize(experiment.factors.size());
        // The point's number is read as digits, one per factor, each in the base of that factor's
        // count. With factors of 2 and 3 values, p = 4 gives 4 % 3 = 1 for the last and then 1 % 2
        // = 1 for the first.
        std::int64_t rest = p;
        for (std::size_t f = experiment.factors.size(); f-- > 0;) {
            const Factor& factor = experiment.factors[f];
            point.values[f] = factor.ValueAt(rest % factor.Count());
            rest /= factor.Count();
        }
        point.where = "point " + std::to_string(p + 1);
        all.push_back(std::move(point));
    }
    return all;
}

std::vector<Point> LatinHypercube(const Experiment& experiment) {
    const std::int64_t n = experiment.points;
    CheckRuns(experiment, n);
    std::vector<Point> all(static_cast<std::size_t>(n));
    for (std::int64_t p = 0; p < n; ++p) {
        all[static_cast<std::size_t>(p)].values.resize(experiment.factors.size());
        all[static_cast<std::size_t>(p)].where = "point " + std::to_string(p + 1);
    }
    // One generator serves all the factors in turn, first for a factor's shuffle and then for its
    // values. Changing this order of draws would change the design a sampling seed gives.
    std::mt19937_64 random(experiment.samplingSeed);
    std::vector<std::int64_t> strata(static_cast<std::size_t>(n));
    for (std::size_t f = 0; f < experiment.factors.size(); ++f) {
        const Factor& factor = experiment.factors[f];
        const std::int64_t count = factor.Count();
        // Each factor starts again from the strata in order and gets its own shuffle, which is
        // what matches the strata across factors at random.
        std::iota(strata.begin(), strata.end(), std::int64_t{0});
        // A factor with one value needs no shuffle, since every stratum leads to the same value.
        // With two points or more it therefore takes no draws, and adding one leaves the other
        // factors' values as they were.
        if (count > 1) {
            for (std::size_t i = strata.size(); i > 1; --i) {
                std::swap(strata[i - 1], strata[static_cast<std::size_t>(Below(random, i))]);
            }
        }
        for (std::int64_t p = 0; p < n; ++p) {
            const std::int64_t s = strata[static_cast<std::size_t>(p)];
            std::int64_t index = 0;
            if (count >= n) {
                // The values whose stratum is s: from ceil(s L / N) to
                // ceil((s + 1) L / N) - 1.
                const std::int64_t first = (s * count + n - 1) / n;
                // With 10 values and 4 points, stratum 1 runs from ceil(10 / 4) = 3 up to but not
                // including ceil(20 / 4) = 5, so index 3 or 4 is drawn. As count is at least n
                // here, a stratum is never empty and Below gets a bound of at least 1.
                const std::int64_t end = ((s + 1) * count + n - 1) / n;
                index = first + static_cast<std::int64_t>(
                                    Below(random, static_cast<std::uint64_t>(end - first)));
            } else {
                // Fewer values than points: neighbouring strata share a value and nothing is
                // drawn. 3 values over 5 points give indices 0, 0, 1, 1, 2 for strata 0 to 4.
                index = s * count / n;
            }
            all[static_cast<std::size_t>(p)].values[f] = factor.ValueAt(index);
        }
    }
    return all;
}

// All columns are checked against the experiment as it was read, before any of them is added to
// it.
std::vector<Point> Table(Experiment& experiment) {
    const std::vector<std::vector<std::string>> rows = ReadCsv(experiment.pointsFile);
    const std::string& file = experiment.pointsFile;
    if (rows.empty()) throw BadInput(file + ": no header (the factors' columns)");
    const std::vector<std::string>& header = rows.front();
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::optional<Factor> named = ColumnFactor(header[c]);
        if (!named) {
            throw BadInput(file + ": column '" + header[c] +
                           "' is not a factor (width, height, kinds, organisms, ticks, "
                           "library_Amber, ...)");
        }
        // Searches only the columns before this one, so the second of two equal names is the one
        // reported.
        if (std::find(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(c), header[c]) !=
            header.begin() + static_cast<std::ptrdiff_t>(c)) {
            throw BadInput(file + ": column '" + header[c] + "' is given twice");
        }
        if (experiment.Find(header[c]) != nullptr) {
            throw BadInput(file + ": column '" + header[c] + "' is also a factor of " +
                           experiment.file + "; give its values in one place");
        }
    }
    // These factors are not in the file, so index 0 is used for them at every point; a second
    // value would never be reached.
    for (const Factor& factor : experiment.factors) {
        if (factor.Count() != 1) {
            throw BadInput(experiment.file + ": factors." + factor.option + " has " +
                           std::to_string(factor.Count()) +
                           " values; a table design takes what varies from its file (" + file +
                           ")");
        }
    }
    for (const std::string& column : header) {
        Factor factor = *ColumnFactor(column);
        // Row 0 is the header, so index p of the list holds row p + 1. ReadCsv has made sure that
        // each row is as long as the header. Library paths lead from the experiment's folder, not
        // from that of the CSV file.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::size_t c = static_cast<std::size_t>(
                std::find(header.begin(), header.end(), column) - header.begin());
            const std::string& value = rows[r][c];
            factor.list.push_back(factor.library ? FromFolder(experiment.folder, value) : value);
        }
        experiment.factors.push_back(std::move(factor));
    }
    // Must come before the points are built, because their values follow the factors' order. It
    // also makes that order independent of the order of the header's columns.
    std::stable_sort(experiment.factors.begin(), experiment.factors.end(),
                     [](const Factor& a, const Factor& b) { return Rank(a) < Rank(b); });
    const std::int64_t points = static_cast<std::int64_t>(rows.size()) - 1;
    if (points == 0) throw BadInput(file + ": no points, only the header");
    CheckRuns(experiment, points);
    std::vector<Point> all;
    for (std::int64_t p = 0; p < points; ++p) {
        Point point;
        for (const Factor& factor : experiment.factors) {
            const bool fromFile =
                std::find(header.begin(), header.end(), factor.Column()) != header.end();
            point.values.push_back(factor.ValueAt(fromFile ? p : 0));
        }
        point.where = file + " point " + std::to_string(p + 1);
        all.push_back(std::move(point));
    }
    return all;
}

}  // namespace

// When count is at least strata, this undoes the bounds LatinHypercube draws between: of 10 values
// in 4 strata, index 3 gives 12 / 10 = 1, 4 gives 16 / 10 = 1 and 5 gives 20 / 10 = 2.
std::int64_t StratumOf(std::int64_t index, std::int64_t count, std::int64_t strata) {
    return index * strata / count;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw BadInput(path + ": " + host::ErrnoReason(errno));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BadInput(path + ": " + host::ErrnoReason(errno));
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    bool any = false;  // the row has begun
    std::int64_t line = 1;
    std::int64_t rowLine = 1;
    const auto endRow = [&] {
        // A blank line never sets any, so it adds no row; neither does the newline that ends the
        // file.
        if (any) {
            row.push_back(std::move(field));
            if (!rows.empty() && row.size() != rows.front().size()) {
                throw BadInput(path + ":" + std::to_string(rowLine) + ": " +
                               std::to_string(row.size()) + " values, and the header has " +
                               std::to_string(rows.front().size()));
            }
            rows.push_back(std::move(row));
        }
        row.clear();
        field.clear();
        any = false;
    };
    // A spreadsheet's byte order mark is no part of the first column's name.
    const std::size_t first = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        // Stays at the line where the row began, even when a quoted field carries the row over
        // several lines, so errors point to its start.
        if (!any) rowLine = line;
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only while the field is empty; in a"b it is an ordinary
        // character. Setting any here makes a line holding just "" a row with one empty value.
        if (c == '"' && field.empty()) {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            // After a comma another field follows, so a line ending in one gets a last, empty
            // value from endRow.
            any = true;
        } else if (c == '\n') {
            endRow();
            // A carriage return just before a newline is dropped; one anywhere else outside quotes
            // stays in the field.
            ++line;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted) throw BadInput(path + ":" + std::to_string(rowLine) + ": a quote is not closed");
    // Adds the last row when the file does not end in a newline.
    endRow();
    return rows;
}

// Call it once for an experiment: after a table design its columns are among the factors, and a
// second call would refuse them as given in two places.
std::vector<Point> DesignPoints(Experiment& experiment) {
    switch (experiment.design) {
        case DesignKind::kFactorial:
            return Factorial(experiment);
        case DesignKind::kLatinHypercube:
            return LatinHypercube(experiment);
        case DesignKind::kTable:
            return Table(experiment);
    }
    return {};
}

}  // namespace torvasin::arena::sweep
