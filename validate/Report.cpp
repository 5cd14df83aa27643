/*
 * Turns the results of a run into text and puts text on disk. Line handles a single result;
 * Summary, Json and Junit walk the whole Run, in the order of its results, and return one string.
 * They draw on the same helpers for escaping, times, the seed and the advice, so a change there
 * shows in several outputs at once. No state is kept between calls, and WriteWhole alone touches
 * files, replacing the target only once the text is complete.
 */
#include "Report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "SystemError.h"

namespace torvasin::validate {
namespace {

// Makes text fit for a double-quoted XML attribute or element when xml is set, else for a JSON
// string. Bytes from 0x80 up pass unchanged, so the result is valid UTF-8 only if the input was.
// The unsigned copy matters where char is signed: such bytes would compare below 0x20 there and be
// taken for control characters.
std::string Escaped(const std::string& text, bool xml) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (xml) {
            switch (c) {
                case '<':
                    out += "&lt;";
                    continue;
                case '>':
                    out += "&gt;";
                    continue;
                case '&':
                    out += "&amp;";
                    continue;
                case '"':
                    out += "&quot;";
                    continue;
                default:
                    break;
            }
            // XML 1.0 has no way to write most control characters, not even as references, so they
            // are replaced rather than escaped.
            if (byte < 0x20 && c != '\n' && c != '\t') {
                out += '?';
                continue;
            }
        } else {
            if (c == '"' || c == '\\') {
                // Only the backslash is added here; the character itself follows at the end of the
                // loop, so a quote becomes \" in the output.
                out += '\\';
            } else if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Three decimals, so 1.5 gives "1.500". Json writes this as a bare number, so it relies on the C
// locale in force having a point as its decimal mark.
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// At most 16 digits after 0x, which fits. Json puts it in quotes, since many readers keep numbers
// as doubles, exact only up to 2^53.
std::string SeedText(std::uint64_t seed) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, seed);
    return text;
}

}  // namespace

// The check pointer is followed here and by the functions below without a test, so it must point
// to a check that outlives the result.
std::string Try(const Result& result) {
    return result.verdict.fix.empty() ? std::string(result.check->fix) : result.verdict.fix;
}

std::string Line(const Result& result) {
    char status[8];
    // Padded to five columns, the length of CRASH, so that the check names line up: "FAIL
    // abi.x87" beside "CRASH abi.x87".
    std::snprintf(status, sizeof status, "%-5s", StatusName(result.verdict.status));
    std::string line = std::string(status) + " " + result.check->name;
    if (!result.verdict.message.empty()) line += ": " + host::OneLine(result.verdict.message);
    // PASS and SKIP carry no advice. The info in brackets below does not depend on the status.
    if (result.verdict.status == Status::kFail || result.verdict.status == Status::kCrash ||
        result.verdict.status == Status::kWarn) {
        line += ". Try: " + Try(result);
    }
    if (!result.verdict.info.empty()) line += " [" + result.verdict.info + "]";
    return line;
}

std::string Summary(const Run& run) {
    // The status is used as the index, so its values must run from 0 to 4 in the order printed
    // below: PASS, WARN, FAIL, CRASH, SKIP. A further status needs a larger array and a place in
    // the text.
    int counts[5] = {};
    for (const Result& r : run.results) ++counts[static_cast<int>(r.verdict.status)];
    std::ostringstream out;
    out << "torvasin-validate: " << run.results.size() << " checks of '" << run.options.plugin
        << "' at level " << run.options.level << ", seed " << SeedText(run.options.seed) << ": "
        << counts[0] << " PASS, " << counts[1] << " WARN, " << counts[2] << " FAIL, " << counts[3]
        << " CRASH, " << counts[4] << " SKIP in " << Seconds(run.seconds)
        << " s; sandbox: " << host::sandbox::KindText(run.sandbox);
    return out.str();
}

// Free text goes through Escaped; check names, status names and the sandbox's text are written as
// they are, so they must hold no quote or backslash. Unlike Line, this gives the advice for passed
// checks too.
std::string Json(const Run& run) {
    std::ostringstream out;
    out << "{\n  \"plugin\": \"" << Escaped(run.options.plugin, false)
        << "\",\n  \"level\": " << run.options.level << ",\n  \"seed\": \""
        << SeedText(run.options.seed) << "\",\n  \"sandbox\": \""
        << host::sandbox::KindText(run.sandbox) << "\",\n  \"seconds\": " << Seconds(run.seconds)
        << ",\n  \"checks\": [";
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        const Result& r = run.results[i];
        // The comma comes before each entry but the first, so none trails the last; a run without
        // results gives an empty array.
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": \"" << r.check->name
            << "\", \"level\": " << r.check->level << ", \"status\": \""
            << StatusName(r.verdict.status) << "\", \"message\": \""
            << Escaped(r.verdict.message, false) << "\", \"info\": \""
            << Escaped(r.verdict.info, false) << "\", \"what\": \"" << Escaped(r.check->what, false)
            << "\", \"why\": \"" << Escaped(r.check->why, false) << "\", \"try\": \""
            << Escaped(Try(r), false) << "\", \"seconds\": " << Seconds(r.seconds) << "}";
    }
    out << "\n  ]\n}\n";
    return out.str();
}

// The counts are attributes of the opening tag, so a first pass gathers them before anything is
// written. A crash counts as an error, and a warning in none of the three: its test case stands as
// passed, with the warning as its output.
std::string Junit(const Run& run) {
    int failures = 0, errors = 0, skipped = 0;
    for (const Result& r : run.results) {
        failures += r.verdict.status == Status::kFail ? 1 : 0;
        errors += r.verdict.status == Status::kCrash ? 1 : 0;
        skipped += r.verdict.status == Status::kSkip ? 1 : 0;
    }
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite "
           "name=\"torvasin-validate\" tests=\""
        << run.results.size() << "\" failures=\"" << failures << "\" errors=\"" << errors
        << "\" skipped=\"" << skipped << "\" time=\"" << Seconds(run.seconds) << "\">\n";
    for (const Result& r : run.results) {
        const std::string name = r.check->name;
        // The part before the first dot groups the test cases: "abi.x87" gives "abi". Without a
        // dot, find returns npos and the whole name is the group.
        const std::string group = name.substr(0, name.find('.'));
        out << "    <testcase classname=\"torvasin-validate." << group << "\" name=\"" << name
            << "\" time=\"" << Seconds(r.seconds) << "\">";
        // Joined first and escaped once. Skipped and passed checks do not use it, as theirs go
        // without advice.
        const std::string message = Escaped(r.verdict.message + ". Try: " + Try(r), true);
        switch (r.verdict.status) {
            case Status::kFail:
                out << "<failure message=\"" << message << "\"/>";
                break;
            case Status::kCrash:
                out << "<error message=\"" << message << "\"/>";
                break;
            case Status::kSkip:
                out << "<skipped message=\"" << Escaped(r.verdict.message, true) << "\"/>";
                break;
            case Status::kWarn:
                out << "<system-out>WARN: " << message << "</system-out>";
                break;
            case Status::kPass:
                if (!r.verdict.info.empty())
                    out << "<system-out>" << Escaped(r.verdict.info, true) << "</system-out>";
                break;
        }
        out << "</testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
    return out.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    // Binary mode keeps Windows from turning each newline into two bytes.
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("'" + path + "' cannot be written: " + host::ErrnoReason(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Taken before fclose, which may set errno itself.
    const int writeError = errno;
    // Closed whether or not the write succeeded. Buffered bytes may reach the disk only here, so a
    // full disk can show up in this result alone.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(partial.c_str());
        throw std::runtime_error(
            "'" + path + "' cannot be written: " + host::ErrnoReason(written ? errno : writeError));
    }
    std::error_code error;
    // The partial file is in the same folder, so this is a rename within one file system and not a
    // copy. The overload with an error code does not throw for a failed rename, which leaves the
    // chance to remove the partial file.
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::remove(partial.c_str());
        throw std::runtime_error("'" + path + "' cannot be written: " + error.message());
    }
}

}  // namespace torvasin::validate
