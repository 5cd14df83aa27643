/*
 * Runs a match's games as tasks and hands on their results one by one. Each pass of the loop in
 * PlayGames fills the free slots, checks for an interrupt, moves the exit statuses of finished
 * tasks from `running` to `ended`, then takes from `ended` whatever continues the sequence. A
 * status becomes a result through ReadGameResult or FailedGame, and the game's files are removed
 * once that result is in hand.
 */
#include "match/GameWorkers.h"

#include <filesystem>
#include <map>
#include <memory>

#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Tasks.h"
#include "program/Workers.h"

namespace torvasin::arena::match {
namespace {

void RemoveWorkerFiles(const std::string& folder, std::int64_t game) {
    std::error_code ignored;  // the folder goes at the end anyway
    for (const char* what : {"out", "err", "game"}) {
        std::filesystem::remove(GameWorkerFile(folder, game, what), ignored);
    }
}

}  // namespace

GamesEnd PlayGames(const MatchOptions& options, const std::vector<std::string>& arguments,
                   const std::string& folder, const std::function<bool()>& interrupted,
                   const std::function<bool(const GameResult&)>& take, std::int64_t from) {
    const std::string program = ThisProgram();
    const std::int64_t games = options.Games();
    const std::int64_t jobs = std::min(options.jobs, games);
    // Declared first, so that the games are stopped before their servers go.
    TaskProcesses processes(program, options.sandbox, arguments);
    std::map<std::int64_t, std::unique_ptr<Task>> running;
    std::map<std::int64_t, int> ended;  // exit statuses of games not yet taken
    // Both counters stand on the game before `from`: with from = 5 they begin at 4, so game 5 is
    // the first started and the first taken.
    std::int64_t started = from - 1;
    GamesEnd outcome;
    outcome.taken = from - 1;
    const auto stopAll = [&running] {
        for (auto& [game, worker] : running) worker->Stop();
        running.clear();
    };
    try {
        while (outcome.taken < games) {
            // Only running tasks fill slots, not ended games waiting their turn. While game 1 is
            // slow, later games keep starting, and their statuses and files wait until it is
            // taken.
            while (static_cast<std::int64_t>(running.size()) < jobs && started < games) {
                ++started;
                std::vector<std::string> words = arguments;
                words.push_back("--match-game");
                words.push_back(std::to_string(started) + ":" + folder);
                running.emplace(started,
                                processes.Start(words, GameWorkerFile(folder, started, "out"),
                                                GameWorkerFile(folder, started, "err")));
            }
            if (interrupted()) {
                stopAll();
                outcome.how = GamesEnd::How::kInterrupted;
                return outcome;
            }
            bool any = false;
            for (auto at = running.begin(); at != running.end();) {
                if (const std::optional<int> status = at->second->Ended()) {
                    // The status is stored before the erase, which destroys the task and the key
                    // that `at` refers to.
                    ended.emplace(at->first, *status);
                    at = running.erase(at);
                    any = true;
                } else {
                    ++at;
                }
            }
            // The map is sorted, so its first entry is the lowest game waiting. With 3 taken and 5
            // and 6 ended, nothing is taken; once 4 ends, one pass takes 4, 5 and 6.
            while (!ended.empty() && ended.begin()->first == outcome.taken + 1) {
                const std::int64_t game = outcome.taken + 1;
                const int status = ended.begin()->second;
                ended.erase(ended.begin());
                if (status == kExitInterrupted) {
                    stopAll();
                    outcome.how = GamesEnd::How::kInterrupted;
                    return outcome;
                }
                std::optional<GameResult> result;
                // Read before the files are removed, as both FailedGame and the error text below
                // need it.
                const std::string last = LastLine(GameWorkerFile(folder, game, "err"));
                if (status == kExitSuccess) {
                    result = ReadGameResult(options, folder, game);
                } else {
                    result = FailedGame(options, game, status, last);
                }
                if (!result) {
                    stopAll();
                    outcome.how = GamesEnd::How::kFailed;
                    outcome.error = !last.empty() ? last
                                                  : "game " + std::to_string(game) +
                                                        " of the match ended with exit status " +
                                                        std::to_string(status);
                    return outcome;
                }
                RemoveWorkerFiles(folder, game);
                // Counted before take() is called, so `taken` includes the game at which take()
                // stops the match.
                ++outcome.taken;
                if (!take(*result)) {
                    stopAll();
                    outcome.how = GamesEnd::How::kStopped;
                    return outcome;
                }
            }
            // Waits only after a pass in which no task ended; otherwise the freed slots are
            // refilled at once.
            if (!any) processes.Pause();
        }
    } catch (...) {
        stopAll();
        throw;
    }
    return outcome;
}

}  // namespace torvasin::arena::match
