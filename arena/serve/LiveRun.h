// The server's side of one live run: the live worker that plays it (a
// process of its own, LiveWorker.h), what it has sent (the page's data,
// the frames held, the chart, the failed turns) and how it ended.
#ifndef TORVASIN_ARENA_SERVE_LIVE_RUN_H
#define TORVASIN_ARENA_SERVE_LIVE_RUN_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/Options.h"

namespace torvasin::arena::live {

// The arguments after the program that give a worker the run's world and
// libraries.
std::vector<std::string> WorldArguments(const Options& options);

// One frame as the worker sent it: its tick, a line of JSON (the living per
// kind, whether costs follow) and the bytes.
struct Frame {
    std::int64_t tick = 0;
    std::string head;
    std::string bytes;
};

class LiveRun {
public:
    // Starts the worker for the run of `options`, its files in `folder`,
    // numbered `id`; it plays up to tick `goal` (1 or more).
    LiveRun(const Options& options, std::int64_t id, const std::string& folder,
            std::int64_t goal = 1);
    // The worker is stopped.
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    std::int64_t Id() const { return id_; }
    const Options& RunOptions() const { return options_; }

    // The page's data of the run (tick 1), waiting up to `wait` for it;
    // nothing when the run could not start or is late.
    std::optional<std::string> PageData(std::chrono::milliseconds wait);

    enum class Got { kFrame, kNotHeld, kStopped, kLate };
    // The frame of `tick`, played to when it is ahead (with a few ticks
    // beyond it, for the next requests); kNotHeld for a tick played whose
    // frame is no longer held (the run must be played again to it).
    Got FrameAt(std::int64_t tick, std::shared_ptr<const Frame>& frame,
                std::chrono::milliseconds wait);
    // A frame after `after` as the run plays on unthrottled: the newest.
    Got Latest(std::int64_t after, std::shared_ptr<const Frame>& frame,
               std::chrono::milliseconds wait);
    // Stops the run where it is (after unthrottled play).
    void Hold();
    // The server stops: whatever waits for the run stops waiting.
    void Stop();
    // Keeps each turn's calls and time from the next tick on, or not.
    void KeepCosts(bool on);
    bool CostsKept();
    // The frames held are these, taken from a run before (the same run).
    void Adopt(LiveRun& before);

    // The state as JSON: the run, the last tick played, how it ended, the
    // failed turns, and the chart points and costs from the index `from`.
    std::string StateJson(std::size_t chartFrom, std::size_t costFrom);

    // How it stopped, when it did: "" while it plays or waits.
    std::string Problem();
    // The turn that failed the run (crash or hang) when known: tick and
    // organism from 1.
    std::optional<std::pair<std::int64_t, std::int64_t>> BadTurn();

private:
    struct Process;
    void Read();
    void Command(const std::string& line);
    void Keep(std::int64_t tick, std::string type, std::string payload);

    const Options options_;
    const std::int64_t id_;
    std::unique_ptr<Process> process_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> page_;
    std::map<std::int64_t, std::shared_ptr<const Frame>> frames_;
    std::size_t heldBytes_ = 0;
    std::vector<std::string> chart_;  // points, JSON
    std::vector<std::string> costs_;  // per tick: [tick, [turns, calls, ns] per kind]
    std::vector<std::string> failed_;
    std::int64_t played_ = 0;
    std::int64_t goal_ = 1;
    bool free_ = false;
    bool keepCosts_ = false;
    bool ended_ = false;  // the last tick was played
    std::string problem_;
    std::optional<std::pair<std::int64_t, std::int64_t>> badTurn_;
    std::optional<std::pair<std::int64_t, std::int64_t>> firstFailed_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_LIVE_RUN_H
