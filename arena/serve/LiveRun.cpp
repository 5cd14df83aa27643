/*
 * Starts the live worker and keeps what it sends for the server's requests. Commands go to the
 * worker as lines through one FIFO; its messages come back through another to the reader thread,
 * where Read cuts them out and Keep files them under mutex_. Requests wait on changed_, which
 * Keep, Stop and the end of the worker signal. goal_ and free_ mirror the last play command sent
 * and decide whether another is needed. The constructor starts the reader last, and the destructor
 * joins it before the worker and the FIFOs go.
 */
#include "serve/LiveRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>

#include "SystemError.h"
#include "outputs/Encoders.h"
#include "program/Jobs.h"
#include "program/Workers.h"
#include "serve/Messages.h"

namespace torvasin::arena::live {
namespace {

// The bytes of frames a run holds at most; older ones are let go first
// (the first is always kept) and played again when asked for.
constexpr std::size_t kHeldBytes = std::size_t{512} << 20;
// Ticks played beyond the one asked for at a set speed, so that the next
// requests find their frames waiting.
constexpr std::int64_t kAhead = 8;
// A worker that should be playing and says nothing for this long is
// stopped (its own watchdog ends a hung turn sooner).
constexpr auto kSilence = std::chrono::milliseconds(3 * kHangMilliseconds);

// A FIFO made in the folder and opened for reading and writing, so that
// neither end waits for the other to open; removed with it.
struct Fifo {
    std::string path;
    int fd = -1;
    explicit Fifo(std::string made) : path(std::move(made)) {
        unlink(path.c_str());
        // With both ends held open here, a read does not see end of file when the worker exits; it
        // just finds nothing. The worker's end is therefore learned from Worker::Ended.
        if (mkfifo(path.c_str(), 0600) != 0 ||
            (fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK)) < 0) {
            throw WorkerError("'" + path + "': " + host::ErrnoReason(errno));
        }
    }
    ~Fifo() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
};

// The turn a line of the arena names ("tick T, organism N"), organism from 1.
std::optional<std::pair<std::int64_t, std::int64_t>> TurnIn(const std::string& line) {
    static const std::regex turn(R"(tick (\d+), organism (\d+))");
    std::smatch found;
    if (!std::regex_search(line, found, turn)) return std::nullopt;
    return std::pair{std::stoll(found[1]), std::stoll(found[2])};
}

}  // namespace

struct LiveRun::Process {
    // The order of these members matters: the FIFOs must exist before the worker is given their
    // paths, and, as members are destroyed in reverse, the worker goes before they are removed.
    Fifo in;
    Fifo out;
    std::string err;
    Worker worker;
    Process(const std::string& folder, std::int64_t id, const Options& options)
        : in(folder + "/run-" + std::to_string(id) + ".in"),
          out(folder + "/run-" + std::to_string(id) + ".out"),
          err(folder + "/run-" + std::to_string(id) + ".err"),
          worker(ThisProgram(), Arguments(options), out.path, err, options.sandbox, in.path) {}
    ~Process() { unlink(err.c_str()); }
    static std::vector<std::string> Arguments(const Options& options) {
        std::vector<std::string> arguments{"serve", "--live-worker"};
        for (std::string& word : WorldArguments(options)) arguments.push_back(std::move(word));
        return arguments;
    }
};

std::vector<std::string> WorldArguments(const Options& options) {
    std::vector<std::string> words{"--width",     std::to_string(options.world.width),
                                   "--height",    std::to_string(options.world.height),
                                   "--kinds",     std::to_string(options.world.kinds),
                                   "--organisms", std::to_string(options.world.perKind),
                                   "--ticks",     std::to_string(options.ticks),
                                   "--seed",      std::to_string(options.world.seed)};
    if (!options.plugin.empty()) words.insert(words.end(), {"--plugin", options.plugin});
    if (options.sandbox.off) words.push_back("--no-sandbox");
    for (const std::string& kind : options.kindOptions) words.insert(words.end(), {"--kind", kind});
    return words;
}

LiveRun::LiveRun(const Options& options, std::int64_t id, const std::string& folder,
                 std::int64_t goal)
    : options_(options), id_(id), goal_(std::max<std::int64_t>(1, goal)) {
    try {
        process_ = std::make_unique<Process>(folder, id, options);
    } catch (const WorkerError& error) {
        // No reader is started and process_ stays null, so Command does nothing and the waits end
        // at once on problem_.
        problem_ = std::string("the run could not start: ") + error.what();
        return;
    }
    if (goal_ > 1) Command("to " + std::to_string(goal_));
    reader_ = std::thread([this] { Read(); });
}

LiveRun::~LiveRun() {
    Stop();
    // The thread uses process_ and mutex_, so it must be over before the members are destroyed. It
    // is not joinable when the worker could not start.
    if (reader_.joinable()) reader_.join();
}

void LiveRun::Stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

// Takes no lock itself: the constructor calls it before the reader exists, and the other callers
// already hold mutex_.
void LiveRun::Command(const std::string& line) {
    if (process_ == nullptr) return;
    const std::string text = line + '\n';
    // A line is far shorter than a pipe's atomic write; a full pipe means
    // the worker has stopped reading, and the line is dropped.
    [[maybe_unused]] const ssize_t written = write(process_->in.fd, text.data(), text.size());
}

void LiveRun::Read() {
    std::string buffer;
    auto heard = std::chrono::steady_clock::now();
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        pollfd out{process_->out.fd, POLLIN, 0};
        const int ready = poll(&out, 1, 50);
        if (ready > 0) {
            char chunk[1 << 16];
            for (;;) {
                const ssize_t got = read(process_->out.fd, chunk, sizeof chunk);
                if (got <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(got));
            }
            heard = std::chrono::steady_clock::now();
        }
        // Whole messages: "TYPE TICK LENGTH\n" and LENGTH bytes.
        for (;;) {
            const std::size_t line = buffer.find('\n');
            if (line == std::string::npos) break;
            std::istringstream head(buffer.substr(0, line));
            std::string type;
            std::int64_t tick = 0;
            std::size_t length = 0;
            head >> type >> tick >> length;
            // With "TYPE 7 5\n" the newline is at 8, so the message is whole at 8 + 1 + 5 = 14
            // bytes. Until then it stays in the buffer, and its head is parsed again on the next
            // pass.
            if (buffer.size() < line + 1 + length) break;
            // Keep locks mutex_ itself, so this must stay ahead of the lock taken below.
            Keep(tick, type, buffer.substr(line + 1, length));
            buffer.erase(0, line + 1 + length);
        }
        const std::optional<int> status = process_->worker.Ended();
        const std::lock_guard<std::mutex> lock(mutex_);
        const bool playing = !ended_ && (free_ || played_ < goal_);
        if (!status && playing && std::chrono::steady_clock::now() - heard > kSilence) {
            process_->worker.Stop();
            problem_ = "the run stopped answering at tick " + std::to_string(played_ + 1) +
                       " and was ended";
        }
        // While the poll still found output, the end waits for another pass, so that queued
        // messages are kept first. A problem already known stays as it is, and an exit after the
        // last tick is no problem.
        if (status && ready <= 0) {
            if (problem_.empty() && !ended_) {
                const std::string last = LastLine(process_->err);
                const std::string inTurn =
                    badTurn_ ? " in the turn of organism " + std::to_string(badTurn_->second)
                             : std::string();
                // A status of 128 or more stands for a signal: 139 is told as signal 11. With
                // played_ at 41 the tick named is 42, the one after the last reported.
                problem_ = "the run ended at tick " + std::to_string(played_ + 1) + inTurn +
                           (*status >= 128 ? ", ended by signal " + std::to_string(*status - 128)
                                           : ", exit status " + std::to_string(*status)) +
                           (last.empty() ? "" : ": " + last);
                if (!badTurn_) badTurn_ = TurnIn(last);
            }
            changed_.notify_all();
            return;
        }
    }
}

void LiveRun::Keep(std::int64_t tick, std::string type, std::string payload) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (type == kPage) {
        page_ = std::move(payload);
    } else if (type == kTick) {
        played_ = tick;
        const std::size_t line = payload.find('\n');
        // A tick without a chart point starts with an empty line, its newline found at 0, so an
        // index into chart_ is not a tick.
        if (line > 0 && line != std::string::npos) chart_.push_back(payload.substr(0, line));
        if (line != std::string::npos && line + 1 < payload.size()) {
            // The sums are stored flat, three per kind: the lines "3 40 900" and "2 10 500" at
            // tick 5 become [5,3,40,900,2,10,500].
            std::istringstream sums(payload.substr(line + 1));
            std::string costs = "[" + std::to_string(tick);
            std::uint64_t value = 0;
            while (sums >> value) costs += "," + std::to_string(value);
            costs_.push_back(costs + "]");
        }
    } else if (type == kFrame) {
        const std::size_t line = payload.find('\n');
        auto frame = std::make_shared<Frame>();
        frame->tick = tick;
        // Only the first newline splits the payload: the bytes after the JSON head are binary and
        // may hold newlines of their own.
        frame->head = payload.substr(0, line);
        frame->bytes = payload.substr(line + 1);
        heldBytes_ += frame->bytes.size();
        frames_[tick] = std::move(frame);
        // The oldest frames go first, but for the first one held.
        while (heldBytes_ > kHeldBytes && frames_.size() > 2) {
            const auto oldest = std::next(frames_.begin());
            heldBytes_ -= oldest->second->bytes.size();
            frames_.erase(oldest);
        }
    } else if (type == kFailed) {
        std::istringstream lines(payload);
        for (std::string line; std::getline(lines, line);) {
            if (failed_.size() < 1000) failed_.push_back(line);
            if (!firstFailed_) firstFailed_ = TurnIn(line);
        }
    } else if (type == kHung) {
        std::istringstream turn(payload);
        std::int64_t at = 0;
        std::int64_t organism = 0;
        turn >> at >> organism;
        // The worker sends the organism already counted from 1. Setting problem_ as well keeps
        // Read from replacing it with the bare exit status.
        badTurn_ = {at, organism};
        problem_ = "tick " + std::to_string(at) + ", organism " + std::to_string(organism) +
                   ": the turn did not end within " + std::to_string(kHangMilliseconds) +
                   " ms; the run was ended";
    } else if (type == kExited) {
        std::istringstream turn(payload);
        std::int64_t at = 0;
        std::int64_t organism = 0;
        turn >> at >> organism;
        badTurn_ = {at, organism};
    } else if (type == kProblem) {
        problem_ = payload;
    } else if (type == kEnd) {
        ended_ = true;
    }
    changed_.notify_all();
}

std::optional<std::string> LiveRun::PageData(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return page_ || !problem_.empty() || stopping_; });
    return page_;
}

LiveRun::Got LiveRun::FrameAt(std::int64_t tick, std::shared_ptr<const Frame>& frame,
                              std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto held = [&] {
        const auto found = frames_.find(tick);
        if (found == frames_.end()) return false;
        frame = found->second;
        return true;
    };
    if (held()) return Got::kFrame;
    if (stopping_) return Got::kStopped;
    // Tested before problem_, so a played tick whose frame is gone gives kNotHeld even when the
    // run has since failed, as does a tick past the last.
    if (tick <= played_ || tick > options_.ticks) return Got::kNotHeld;
    if (!problem_.empty()) return Got::kStopped;
    // Asked for tick 10, the goal is 18; for 198 of 200 it is 200. A goal already sent that
    // reaches as far needs no new command, but free play has to be ended by one.
    const std::int64_t goal = std::min(options_.ticks, tick + kAhead);
    if (free_ || goal > goal_) {
        free_ = false;
        goal_ = goal;
        Command("to " + std::to_string(goal));
    }
    if (!changed_.wait_for(lock, wait, [&] {
            // The worker sends a frame before its tick's message, so once played_ reaches the
            // tick, a frame still lacking will not come.
            return held() || !problem_.empty() || played_ >= tick || stopping_;
        })) {
        return Got::kLate;
    }
    if (held()) return Got::kFrame;
    return problem_.empty() && !stopping_ ? Got::kNotHeld : Got::kStopped;
}

LiveRun::Got LiveRun::Latest(std::int64_t after, std::shared_ptr<const Frame>& frame,
                             std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto newest = [&] {
        if (frames_.empty() || frames_.rbegin()->first <= after) return false;
        frame = frames_.rbegin()->second;
        return true;
    };
    if (!free_) {
        free_ = true;
        Command("free");
    }
    // In free play the worker sends a frame only when asked, apart from the last tick's, so a
    // request that finds nothing newer has to ask.
    if (!newest()) Command("frame");
    if (changed_.wait_for(lock, wait,
                          [&] { return newest() || !problem_.empty() || ended_ || stopping_; })) {
        if (newest()) return Got::kFrame;
    }
    if (!problem_.empty()) return Got::kStopped;
    // A timeout, the end of the run and a stopping server all come back as kLate here.
    return Got::kLate;
}

void LiveRun::Hold() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_) return;
    free_ = false;
    // The worker may be some ticks past played_ already; a goal behind it just makes it wait, and
    // the ticks it has played still arrive. Lowering goal_ too lets the next FrameAt send a new
    // one.
    goal_ = played_;
    Command("to " + std::to_string(played_));
}

void LiveRun::KeepCosts(bool on) {
    const std::lock_guard<std::mutex> lock(mutex_);
    keepCosts_ = on;
    Command(on ? "cost 1" : "cost 0");
}

bool LiveRun::CostsKept() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return keepCosts_;
}

void LiveRun::Adopt(LiveRun& before) {
    // Locks both runs without deadlock, whatever the order; before must be another run, since one
    // mutex cannot be locked twice.
    const std::scoped_lock lock(mutex_, before.mutex_);
    for (const auto& [tick, frame] : before.frames_) {
        // Frames are shared, not copied. One that would pass the limit is skipped, and smaller
        // later ones may still fit.
        if (frames_.count(tick) == 0 && heldBytes_ + frame->bytes.size() <= kHeldBytes) {
            frames_[tick] = frame;
            heldBytes_ += frame->bytes.size();
        }
    }
}

// Both arguments are indexes into the lists, not ticks: a caller that has 12 points passes 12 and
// gets those from the 13th on. An index at or past the end gives an empty list.
std::string LiveRun::StateJson(std::size_t chartFrom, std::size_t costFrom) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string json =
        "{\"run\":" + std::to_string(id_) + ",\"played\":" + std::to_string(played_) +
        ",\"ticks\":" + std::to_string(options_.ticks) +
        ",\"ended\":" + (ended_ ? "true" : "false") + ",\"problem\":" + JsonString(problem_);
    if (badTurn_) {
        json += ",\"badTurn\":[" + std::to_string(badTurn_->first) + "," +
                std::to_string(badTurn_->second) + "]";
    }
    if (firstFailed_) {
        json += ",\"failedTurn\":[" + std::to_string(firstFailed_->first) + "," +
                std::to_string(firstFailed_->second) + "]";
    }
    json += ",\"failed\":[";
    for (std::size_t i = 0; i < failed_.size(); ++i)
        json += (i ? "," : "") + JsonString(failed_[i]);
    json += "],\"chartFrom\":" + std::to_string(chartFrom) + ",\"chart\":[";
    // Chart and cost entries are JSON already and go in as they are; problem_ and the failed lines
    // are plain text and need JsonString.
    for (std::size_t i = chartFrom; i < chart_.size(); ++i) {
        json += (i > chartFrom ? "," : "") + chart_[i];
    }
    json += "],\"costFrom\":" + std::to_string(costFrom) + ",\"costs\":[";
    for (std::size_t i = costFrom; i < costs_.size(); ++i) {
        json += (i > costFrom ? "," : "") + costs_[i];
    }
    return json + "]}";
}

std::string LiveRun::Problem() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made under the lock, since the reader may replace the text at any moment.
    return problem_;
}

std::optional<std::pair<std::int64_t, std::int64_t>> LiveRun::BadTurn() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return badTurn_;
}

}  // namespace torvasin::arena::live
