// The results of a run as the validator reports them: one line per check
// and a summary on the terminal, and JSON and JUnit XML files.
#ifndef TORVASIN_VALIDATE_REPORT_H
#define TORVASIN_VALIDATE_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Checks.h"
#include "Sandbox.h"

namespace torvasin::validate {

struct Result {
    const Check* check;
    Verdict verdict;
    double seconds = 0;
    std::uint32_t rules = 0;  // the rules seen broken, a bit each (Probe.h)
    bool rulesOnly = false;   // and they alone failed the check
};

struct Run {
    Options options;
    std::vector<Result> results;
    double seconds = 0;
    host::sandbox::Kind sandbox = host::sandbox::Kind::kNone;  // the checks' processes'
};

// The first thing to try: the fault's own, or the check's.
std::string Try(const Result& result);
std::string Line(const Result& result);
std::string Summary(const Run& run);
std::string Json(const Run& run);
std::string Junit(const Run& run);

// Writes text to path whole or not at all (a file beside it, renamed);
// throws std::runtime_error naming the file and the system's reason.
void WriteWhole(const std::string& path, const std::string& text);

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_REPORT_H
