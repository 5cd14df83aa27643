/*
 * Turns CSV text into a Python dict that maps each column name to a numpy array. The text is
 * walked twice from the same point after the header: the first pass counts the rows and settles
 * each column's kind, the second parses every field again and writes it into arrays already sized.
 * Both passes must step over comments, fields and line ends in the same way, or values would land
 * in the wrong rows. Python objects are made throughout, so the caller must hold the interpreter's
 * lock.
 */
#include "Columns.h"

#include <pybind11/numpy.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace torvasin::python {
namespace {

namespace py = pybind11;

// The fields of a CSV text, line by line: quoted fields with their doubled
// quotes, and every line ended by '\n'.
class Fields {
public:
    explicit Fields(std::string_view text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    // Also true at the end of the text, so a header without a final newline still ends the loop
    // that reads it.
    bool AtLineEnd() const { return at_ >= text_.size() || text_[at_] == '\n'; }
    // Past the comment lines.
    void SkipComments() {
        while (!AtEnd() && text_[at_] == '#') NextLine();
    }
    // Drops whatever is left of the line, so fields beyond the header's columns are ignored. A
    // last line without a newline moves to the end of the text.
    void NextLine() {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }
    // The next field of the line; quoted is set when it was quoted. Its text
    // is a view of the CSV unless it held doubled quotes, then of scratch.
    std::string_view Next(bool& quoted) {
        std::string_view field;
        quoted = at_ < text_.size() && text_[at_] == '"';
        if (quoted) {
            ++at_;
            scratch_.clear();
            std::size_t start = at_;
            bool doubled = false;
            for (;;) {
                const std::size_t quote = text_.find('"', at_);
                if (quote == std::string_view::npos) {
                    at_ = text_.size();
                    break;
                }
                // A doubled quote stands for one: the piece up to and including the first quote is
                // kept and the second is skipped. For "a""b" scratch takes a" and then b, giving
                // a"b.
                if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
                    scratch_.append(text_.substr(start, quote + 1 - start));
                    at_ = start = quote + 2;
                    doubled = true;
                    continue;
                }
                scratch_.append(text_.substr(start, quote - start));
                field = doubled ? std::string_view(scratch_) : text_.substr(start, quote - start);
                at_ = quote + 1;
                break;
            }
            if (doubled) field = scratch_;
        } else {
            std::size_t end = at_;
            while (end < text_.size() && text_[end] != ',' && text_[end] != '\n') ++end;
            field = text_.substr(at_, end - at_);
            at_ = end;
        }
        // Only the comma is consumed, never the newline. Further calls on a finished line
        // therefore return empty unquoted fields, which is how a short row reads as missing
        // values.
        if (at_ < text_.size() && text_[at_] == ',') ++at_;
        return field;
    }
    // Past the end of the line.
    void EndLine() {
        if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    // Cleared by the next quoted field, so a view returned by Next must be used or copied before
    // Next is called again.
    std::string scratch_;
};

// Ordered from narrowest to widest; See moves a column forward through these and never back.
enum class Kind { kWhole, kUnsigned, kReal, kText };

// The whole field must be consumed: 3.5 stops after the 3 and gives nothing, and so does a number
// outside the 64-bit range.
std::optional<std::int64_t> Whole(std::string_view field) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> Unsigned(std::string_view field) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// A number too large for a double, such as 1e400, is refused too, which makes its column text.
std::optional<double> Real(std::string_view field) {
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

struct Column {
    std::string name;
    Kind kind = Kind::kWhole;
    bool missing = false;  // some field is empty
    // The kind the column's values take, once every field was seen.
    Kind Final() const {
        // Integer arrays cannot hold NaN, so a gap turns a whole or unsigned column into doubles,
        // where integers beyond 2^53 may be rounded. Text columns hold objects and can take a NaN
        // as they are.
        if (kind == Kind::kText) return kind;
        return missing ? Kind::kReal : kind;
    }
    // An unquoted empty field only marks a gap, while a quoted empty one is a real empty string
    // and makes the column text.
    void See(std::string_view field, bool quoted) {
        if (field.empty() && !quoted) {
            missing = true;
            return;
        }
        // The tests run in sequence so that one field can widen the kind several steps:
        // 9223372036854775808 stops at unsigned, 0.5 goes on to real, and abc falls through to
        // text.
        if (kind == Kind::kWhole && !Whole(field)) kind = Kind::kUnsigned;
        if (kind == Kind::kUnsigned && !Unsigned(field)) kind = Kind::kReal;
        if (kind == Kind::kReal && !Real(field)) kind = Kind::kText;
    }
};

}  // namespace

py::dict ReadColumns(std::string_view csv) {
    Fields header(csv);
    header.SkipComments();
    std::vector<Column> columns;
    bool quoted = false;
    while (!header.AtLineEnd()) columns.push_back({std::string(header.Next(quoted))});
    header.EndLine();

    // First the kind of each column and the rows, then the values.
    std::size_t rows = 0;
    // A copy of the reader keeps its position, so header stays at the first row for the second
    // pass.
    Fields scan = header;
    for (scan.SkipComments(); !scan.AtEnd(); scan.SkipComments()) {
        for (Column& column : columns) {
            const std::string_view field = scan.Next(quoted);
            column.See(field, quoted);
        }
        scan.NextLine();
        ++rows;
    }

    std::vector<py::array> arrays;
    std::vector<void*> data;
    for (const Column& column : columns) {
        switch (column.Final()) {
            case Kind::kWhole:
                arrays.push_back(py::array_t<std::int64_t>(rows));
                break;
            case Kind::kUnsigned:
                arrays.push_back(py::array_t<std::uint64_t>(rows));
                break;
            case Kind::kReal:
                arrays.push_back(py::array_t<double>(rows));
                break;
            case Kind::kText:
                arrays.push_back(py::array(py::dtype("O"), {rows}, {}));
                break;
        }
        // The raw pointers stay valid because arrays holds a reference to each array until the end
        // of the call.
        data.push_back(arrays.back().mutable_data());
    }
    // Texts repeat (kinds, libraries, causes): one Python string each.
    std::unordered_map<std::string, py::object> texts;
    const py::object nan = py::float_(std::numeric_limits<double>::quiet_NaN());
    Fields values = header;
    for (std::size_t row = 0; row < rows; ++row) {
        values.SkipComments();
        for (std::size_t at = 0; at < columns.size(); ++at) {
            const std::string_view field = values.Next(quoted);
            const bool empty = field.empty() && !quoted;
            switch (columns[at].Final()) {
                case Kind::kWhole:
                    // A column still whole has no gaps and each of its fields parsed in the first
                    // pass, so the 0 is not reached.
                    static_cast<std::int64_t*>(data[at])[row] = Whole(field).value_or(0);
                    break;
                case Kind::kUnsigned:
                    static_cast<std::uint64_t*>(data[at])[row] = Unsigned(field).value_or(0);
                    break;
                case Kind::kReal:
                    static_cast<double*>(data[at])[row] =
                        empty ? std::numeric_limits<double>::quiet_NaN()
                              : Real(field).value_or(std::numeric_limits<double>::quiet_NaN());
                    break;
                case Kind::kText: {
                    py::object value = nan;
                    if (!empty) {
                        auto found = texts.find(std::string(field));
                        if (found == texts.end()) {
                            found = texts
                                        .emplace(
                                            std::string(field),
                                            py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                                                field.data(), static_cast<Py_ssize_t>(field.size()),
                                                "surrogateescape")))
                                        .first;
                            // Bytes that are not UTF-8 become lone surrogates instead of failing,
                            // so a null here means another Python error, which is passed on.
                            if (!found->second) throw py::error_already_set();
                        }
                        value = found->second;
                    }
                    PyObject*& slot = static_cast<PyObject**>(data[at])[row];
                    Py_XDECREF(slot);  // numpy's None
                    // The array takes over this reference, hence release; the map keeps its own
                    // for later rows.
                    slot = value.release().ptr();
                    break;
                }
            }
        }
        values.NextLine();
    }
    py::dict table;
    // If two columns share a name, the later one's array replaces the earlier one's.
    for (std::size_t at = 0; at < columns.size(); ++at)
        table[py::str(columns[at].name)] = arrays[at];
    return table;
}

}  // namespace torvasin::python
