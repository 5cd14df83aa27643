/*
 * Picks an output's format by comparing the end of its file name, letter case aside, with a short
 * table of endings.
 */
#include "outputs/Writer.h"

#include <algorithm>
#include <cctype>

namespace torvasin::arena {
namespace {

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    // Without this check, a name shorter than the suffix would make the iterator below start
    // before the text.
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                          // tolower is undefined for negative values, which a plain char can have.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::optional<Format> FormatOfName(const std::string& path) {
    const std::pair<const char*, Format> endings[] = {
        {".csv", Format::kCsv}, {".jsonl", Format::kJsonLines}, {".json", Format::kJson}};
    for (const auto& [ending, format] : endings) {
        if (EndsWithNoCase(path, ending)) return format;
    }
    return std::nullopt;
}

}  // namespace torvasin::arena
