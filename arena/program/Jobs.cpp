#include "program/Jobs.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "program/Workers.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace torvasin::arena {

std::string PartPath(const std::string& folder, std::int64_t run, const char* what) {
    return (std::filesystem::path(folder) / (std::to_string(run) + "." + what)).string();
}

PartsFolder::PartsFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) throw std::runtime_error("no temporary folder: " + error.message());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path path =
            base / ("torvasin-arena-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
        if (std::filesystem::create_directory(path, error)) {
            path_ = path.string();
            return;
        }
        if (error) {
            throw std::runtime_error("cannot make a folder in '" + base.string() +
                                     "': " + error.message());
        }
    }
    throw std::runtime_error("cannot make a folder in '" + base.string() + "'");
}

PartsFolder::~PartsFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// The last line a worker wrote to its standard error.
std::string LastLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

}  // namespace

WorkersOutcome RunWorkers(const std::vector<std::string>& arguments, std::int64_t runs,
                          std::int64_t jobs, const std::string& folder,
                          const std::function<bool()>& interrupted,
                          const std::function<void(std::int64_t)>& finished,
                          const std::function<void(std::int64_t)>& take) {
    const std::string program = ThisProgram();
    std::vector<std::unique_ptr<Worker>> workers(static_cast<std::size_t>(runs) + 1);
    std::vector<bool> ended(static_cast<std::size_t>(runs) + 1, false);
    std::int64_t started = 0;
    std::int64_t running = 0;
    std::int64_t done = 0;
    WorkersOutcome outcome;
    // Stops every worker still running (the destructors wait for them).
    const auto stopAll = [&workers] {
        for (auto& worker : workers) {
            if (worker != nullptr) worker->Stop();
        }
    };
    try {
        while (outcome.finished < runs) {
            while (running < jobs && started < runs) {
                ++started;
                std::vector<std::string> words = arguments;
                words.push_back("--batch-worker");
                words.push_back(std::to_string(started) + ":" + folder);
                workers[static_cast<std::size_t>(started)] =
                    std::make_unique<Worker>(program, words, PartPath(folder, started, "out"),
                                             PartPath(folder, started, "err"));
                ++running;
            }
            if (interrupted()) {
                stopAll();
                outcome.end = WorkersOutcome::End::kInterrupted;
                return outcome;
            }
            bool any = false;
            for (std::int64_t run = outcome.finished + 1; run <= started; ++run) {
                const auto at = static_cast<std::size_t>(run);
                if (ended[at]) continue;
                const std::optional<int> status = workers[at]->Ended();
                if (!status) continue;
                any = true;
                ended[at] = true;
                --running;
                if (*status == 130) {
                    stopAll();
                    outcome.end = WorkersOutcome::End::kInterrupted;
                    return outcome;
                }
                if (*status != 0) {
                    stopAll();
                    outcome.end = WorkersOutcome::End::kFailed;
                    outcome.error = LastLine(PartPath(folder, run, "err"));
                    if (outcome.error.empty()) {
                        outcome.error = "run " + std::to_string(run) +
                                        " of the batch ended with "
                                        "exit status " +
                                        std::to_string(*status);
                    }
                    return outcome;
                }
                finished(++done);
            }
            while (outcome.finished < runs &&
                   ended[static_cast<std::size_t>(outcome.finished + 1)]) {
                ++outcome.finished;
                take(outcome.finished);
                workers[static_cast<std::size_t>(outcome.finished)].reset();
            }
            if (!any) PauseForWorkers();
        }
    } catch (...) {
        stopAll();
        throw;
    }
    return outcome;
}

}  // namespace torvasin::arena
