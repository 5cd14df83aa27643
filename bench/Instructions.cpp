/*
 * Brackets a run of turns with callgrind client requests, and later reads the dumps back as
 * instructions per turn. StartCounting and DumpCount must alternate, because both flip the same
 * collection switch. The name given to DumpCount returns as the map's key.
 */
#include "Instructions.h"

#include <valgrind/callgrind.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace torvasin::bench {

bool UnderCallgrind() { return RUNNING_ON_VALGRIND != 0; }

void StartCounting() { CALLGRIND_TOGGLE_COLLECT; }

void DumpCount(const std::string& name) {
    // Collection goes off before the dump, which also resets the counters, so the next name starts
    // from zero.
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

std::optional<std::map<std::string, double>> ReadInstructionCounts(const std::string& outFile,
                                                                   std::string& error) {
    static constexpr char kTrigger[] = "desc: Trigger: Client Request: ";
    static constexpr char kTotals[] = "totals: ";
    std::map<std::string, double> counts;
    for (int part = 1;; ++part) {
        const std::string path = outFile + "." + std::to_string(part);
        std::ifstream file(path);
        if (!file) {
            // Running out of parts is the normal end; only a missing first part is an error.
            if (part == 1) error = path + ": " + std::strerror(errno);
            break;
        }
        std::string line;
        std::string name;
        std::optional<double> totals;
        while (std::getline(file, line)) {
            if (line.rfind(kTrigger, 0) == 0) name = line.substr(sizeof kTrigger - 1);
            if (line.rfind(kTotals, 0) == 0) totals = std::stod(line.substr(sizeof kTotals - 1));
        }
        if (name.empty() || !totals) {
            error = path + ": no client request or no totals in the dump";
            return std::nullopt;
        }
        // A total of 52000 over 1000 turns gives 52; a name dumped twice keeps the later part.
        counts[name] = *totals / kCountedTurns;
    }
    if (counts.empty()) return std::nullopt;
    return counts;
}

}  // namespace torvasin::bench
