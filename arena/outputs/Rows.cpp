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
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\' || c == '<') return false;
    }
    return true;
}

template <typename Integer>
void Append(std::string& out, Integer value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

}  // namespace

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
        rows_ += column_ == 0 ? "{\"" : ",\"";
        rows_ += columns_[column_];
        rows_ += "\":";
    } else if (column_ > 0) {
        rows_ += ',';
    }
    ++column_;
}

RowWriter& RowWriter::Number(std::int64_t value) {
    Start();
    Append(rows_, value);
    return *this;
}

RowWriter& RowWriter::Number(std::uint64_t value) {
    Start();
    Append(rows_, value);
    return *this;
}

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
