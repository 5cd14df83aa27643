// The one writer of CSV and JSON Lines rows, which every table of the
// outputs uses: the columns are named once, then each row is its fields in
// column order and its end.
#ifndef TORVASIN_ARENA_ROWS_H
#define TORVASIN_ARENA_ROWS_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvasin::arena {

enum class RowFormat { kCsv, kJsonLines };

// Rows are gathered in the writer, then written out together; a writer kept
// from one batch of rows to the next keeps its room.
class RowWriter {
public:
    // columns name the fields of every row, in order; the names outlive the
    // writer (a constant table).
    RowWriter(RowFormat format, std::span<const char* const> columns);

    RowFormat Format() const { return format_; }

    // The line of column names in CSV; nothing in JSON Lines.
    void WriteHeader(std::ostream& out) const;

    // The next field of the row under way: a number, a text (quoted for its
    // format where it needs it), or a value already written as a number that
    // may be missing (empty in CSV, null in JSON).
    RowWriter& Number(std::int64_t value);
    RowWriter& Number(std::uint64_t value);
    RowWriter& Text(std::string_view text);
    RowWriter& Value(const std::optional<std::string>& value);
    // Ends the row under way.
    void End();

    // The rows gathered, written out and forgotten.
    void WriteTo(std::ostream& out);
    std::string Take();

private:
    void Start();
    template <typename Integer>
    RowWriter& Append(Integer value);

    RowFormat format_;
    std::span<const char* const> columns_;
    std::vector<std::string> keys_;  // JSON Lines: '{"name":' and ',"name":' per column
    std::size_t column_ = 0;
    std::string rows_;
};

// The last line of a table that an interrupt cut short, after its rows:
// "# interrupted after F of N UNIT" in CSV (a comment line, which CSV
// readers can be told to skip), {"interrupted":{"finished":F,"UNIT":N}} in
// JSON Lines. UNIT is "runs" or "games".
void WriteInterrupted(std::ostream& out, RowFormat format, std::int64_t finished,
                      std::int64_t total, const char* unit);

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_ROWS_H
