/*
 * Builds CSV or JSON Lines rows as text in one string, field by field, until WriteTo or Take hands
 * them out. Before a field's own text comes what joins it to the row: a comma in CSV, a ready-made
 * key in JSON Lines. The count of fields since the last End picks that key, so fields must come in
 * column order and End must close a row before the next one starts.
 */
#include "outputs/Rows.h"

#include <charconv>
#include <utility>

#include "outputs/Encoders.h"

namespace torvasin::arena {
namespace {

// Whether a JSON string of the text is the text between quotes: printable
// ASCII with nothing JsonString escapes.
bool PlainJson(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A false answer costs only a copy and a pass through JsonString; a wrong true would put
        // unescaped text into the row.
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\' || c == '<') return false;
    }
    return true;
}

}  // namespace

template <typename Integer>
RowWriter& RowWriter::Append(Integer value) {
    // The separator and the digits in one piece: a table of numbers is
    // mostly this.
    char text[32];
    // The longest 64-bit integer takes 20 characters and the comma one more, so the 32 never run
    // out and the result of to_chars needs no check.
    char* at = text;
    if (format_ == RowFormat::kCsv && column_ > 0) {
        *at++ = ',';
        // Start is not called on this path, so the field is counted here.
        ++column_;
    } else {
        Start();
    }
    at = std::to_chars(at, text + sizeof text, value).ptr;
    rows_.append(text, static_cast<std::size_t>(at - text));
    return *this;
}

RowWriter::RowWriter(RowFormat format, std::span<const char* const> columns)
    : format_(format), columns_(columns) {
    if (format_ != RowFormat::kJsonLines) return;
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        // The opening brace belongs to the first key, so End adds only the closing one. Names go
        // in as they are and must need no escaping.
        keys_.push_back((column == 0 ? "{\"" : ",\"") + std::string(columns_[column]) + "\":");
    }
}

void RowWriter::WriteHeader(std::ostream& out) const {
    if (format_ != RowFormat::kCsv) return;
    const char* separator = "";
    for (const char* column : columns_) {
        out << separator << column;
        separator = ",";
    }
    out << '\n';
}

void RowWriter::Start() {
    if (format_ == RowFormat::kJsonLines) {
        // There is one key per column, so a row must not have more fields than columns.
        rows_ += keys_[column_];
    } else if (column_ > 0) {
        rows_ += ',';
    }
    ++column_;
}

RowWriter& RowWriter::Number(std::int64_t value) { return Append(value); }

RowWriter& RowWriter::Number(std::uint64_t value) { return Append(value); }

RowWriter& RowWriter::Text(std::string_view text) {
    Start();
    if (format_ == RowFormat::kJsonLines) {
        if (PlainJson(text)) {
            rows_ += '"';
            rows_ += text;
            rows_ += '"';
        } else {
            rows_ += JsonString(std::string(text));
        }
    } else if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        rows_ += text;
    } else {
        rows_ += CsvField(std::string(text));
    }
    return *this;
}

RowWriter& RowWriter::Value(const std::optional<std::string>& value) {
    Start();
    if (value) {
        // The text goes in unquoted and unescaped, so it must already be a number. For a missing
        // value Start has still counted the column, which keeps the later fields in place.
        rows_ += *value;
    } else if (format_ == RowFormat::kJsonLines) {
        rows_ += "null";
    }
    return *this;
}

void RowWriter::End() {
    rows_ += format_ == RowFormat::kJsonLines ? "}\n" : "\n";
    column_ = 0;
}

void RowWriter::WriteTo(std::ostream& out) {
    out << rows_;
    rows_.clear();
}

// The string's room leaves with the rows, whereas WriteTo clears the string for use again.
std::string RowWriter::Take() { return std::exchange(rows_, std::string()); }

void WriteInterrupted(std::ostream& out, RowFormat format, std::int64_t finished,
                      std::int64_t total, const char* unit) {
    if (format == RowFormat::kJsonLines) {
        out << "{\"interrupted\":{\"finished\":" << finished << ",\"" << unit << "\":" << total
            << "}}\n";
    } else {
        out << "# interrupted after " << finished << " of " << total << ' ' << unit << '\n';
    }
}

}  // namespace torvasin::arena
