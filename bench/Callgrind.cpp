/*
 * Switches callgrind's collection on and off around a measured part and reads the resulting dumps
 * back by name. StartCounting and DumpCount must alternate, since both flip the same collection
 * state, which has to be off at program start. ReadCallgrindDumps then walks the numbered files
 * and keeps those that carry a name.
 */
#include "Callgrind.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TORVASIN_BENCH_CALLGRIND 1
#endif

namespace torvasin::bench {

#if defined(TORVASIN_BENCH_CALLGRIND)
bool UnderCallgrind() { return RUNNING_ON_VALGRIND != 0; }
void StartCounting() { CALLGRIND_TOGGLE_COLLECT; }
void DumpCount(const std::string& name) {
    // Collection goes off before the dump is asked for, which also leaves it off for the next
    // StartCounting.
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}
#else
bool UnderCallgrind() { return false; }
void StartCounting() {}
void DumpCount(const std::string&) {}
#endif

std::optional<std::map<std::string, EventTotals>> ReadCallgrindDumps(const std::string& outFile,
                                                                     std::string& error) {
    static constexpr char kTrigger[] = "desc: Trigger: Client Request: ";
    std::map<std::string, EventTotals> dumps;
    for (int dump = 1;; ++dump) {
        const std::string path = outFile + "." + std::to_string(dump);
        std::ifstream file(path);
        if (!file) {
            // Only a missing first file is an error; a later one just marks the end of the
            // numbering.
            if (dump == 1) error = path + ": " + std::strerror(errno) + " (run under callgrind?)";
            break;
        }
        std::string line;
        std::string name;
        std::vector<std::string> events;
        std::vector<double> totals;
        while (std::getline(file, line)) {
            // The name is whatever follows the prefix; sizeof counts the terminating null, hence
            // the 1 taken off.
            if (line.rfind(kTrigger, 0) == 0) name = line.substr(sizeof kTrigger - 1);
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "events:") {
                while (words >> word) events.push_back(word);
            } else if (word == "totals:") {
                double value = 0;
                while (words >> value) totals.push_back(value);
            }
        }
        if (name.empty()) continue;
        // callgrind leaves out the zeros at the end of the line.
        if (events.empty() || totals.empty() || totals.size() > events.size()) {
            error = path + ": no events or no totals in the dump";
            return std::nullopt;
        }
        // Events "Ir Dr Dw" with totals "100 20" become 100, 20 and 0.
        totals.resize(events.size(), 0);
        EventTotals& counted = dumps[name];
        // Assigns rather than adds, so a later dump of the same name replaces the events it lists.
        for (std::size_t i = 0; i < events.size(); ++i) counted[events[i]] = totals[i];
    }
    if (dumps.empty()) {
        if (error.empty()) error = outFile + ": no dump that the benchmark named";
        return std::nullopt;
    }
    return dumps;
}

}  // namespace torvasin::bench
