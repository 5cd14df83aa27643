/*
 * Starts the program itself again as a worker with the run's world arguments and the turn to
 * trace, then polls it until it ends or the bound passes. The worker object goes out of scope
 * before its two files are read and removed. A WorkerError becomes text in the result's problem
 * instead of reaching the caller.
 */
#include "serve/TurnTrace.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "program/Jobs.h"
#include "program/Workers.h"
#include "serve/LiveRun.h"

namespace torvasin::arena::live {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Traced TraceInWorker(const Options& of, std::int64_t tick, std::int64_t organism,
                     const std::string& base, std::chrono::milliseconds bound) {
    std::vector<std::string> arguments{"serve", "--live-trace",
                                       std::to_string(tick) + ":" + std::to_string(organism)};
    for (std::string& word : WorldArguments(of)) arguments.push_back(std::move(word));
    const auto started = Clock::now();
    std::optional<int> status;
    Traced traced;
    try {
        Worker worker(ThisProgram(), arguments, base + ".out", base + ".err", of.sandbox);
        // The worker's watchdog ends a hung turn; this bounds the rest.
        while (!(status = worker.Ended()) && Clock::now() - started < bound) {
            PauseForWorkers();
        }
    } catch (const WorkerError& error) {
        traced.problem = error.what();
        return traced;
    }
    traced.text = ReadFile(base + ".out");
    const std::string last = LastLine(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    traced.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    // This comes first because the exit status below can be read only when there is one. After
    // that, a last line in the error file counts as a problem even with status 0, and is preferred
    // to the bare status number.
    if (!status) {
        traced.problem = "the trace did not end and was stopped";
    } else if (*status != 0 || !last.empty()) {
        traced.problem =
            last.empty() ? "the trace ended with exit status " + std::to_string(*status) : last;
    }
    return traced;
}

}  // namespace torvasin::arena::live
