#include "serve/LiveWorker.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "adapter/TurnPlace.h"
#include "outputs/Frames.h"
#include "outputs/Stats.h"
#include "outputs/Viewer.h"
#include "program/CommandLine.h"
#include "program/Libraries.h"
#include "program/RunCommand.h"
#include "program/SandboxOptions.h"
#include "serve/Messages.h"

namespace torvasin::arena::live {

namespace {

constexpr int kOut = 1;

// Ends the process when one turn has been under way for kHangMilliseconds:
// said() tells how (a message, a line), then the process exits.
class Watchdog {
public:
    template <typename Said>
    explicit Watchdog(Said said)
        : thread_([this, said] {
              std::int32_t tick = -1;
              std::int32_t organism = -1;
              auto since = std::chrono::steady_clock::now();
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  const std::int32_t nowTick = turnPlace.tick.load();
                  const std::int32_t nowOrganism = turnPlace.organism.load();
                  const auto now = std::chrono::steady_clock::now();
                  if (nowOrganism < 0 || nowTick != tick || nowOrganism != organism ||
                      progress_.exchange(false)) {
                      tick = nowTick;
                      organism = nowOrganism;
                      since = now;
                      continue;
                  }
                  if (now - since >= std::chrono::milliseconds(kHangMilliseconds)) {
                      said(tick, organism);
                      _exit(1);
                  }
              }
          }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }
    // A turn ended: the same organism may take the next tick's turn.
    void Progress() { progress_.store(true); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> progress_{false};
    std::thread thread_;
};

// The commands of the server, read between ticks.
struct Commands {
    std::int64_t goal = 1;
    bool free = false;
    bool frameWanted = false;
    bool costs = false;
    bool ended = false;  // the server has gone
    std::string pending;

    // Reads what has come, waiting for it when `wait`.
    void Read(bool wait) {
        for (;;) {
            pollfd in{0, POLLIN, 0};
            const int ready = poll(&in, 1, wait ? -1 : 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            char buffer[4096];
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = true;
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                Apply(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            wait = false;
        }
    }
    void Apply(const std::string& line) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "to") {
            words >> goal;
            free = false;
        } else if (word == "free") {
            free = true;
        } else if (word == "frame") {
            frameWanted = true;
        } else if (word == "cost") {
            int on = 0;
            words >> on;
            costs = on != 0;
        }
    }
};

std::string AliveLine(const std::vector<KindTick>& rows, bool costs) {
    std::string line = "{\"alive\":[";
    for (std::size_t kind = 0; kind < rows.size(); ++kind) {
        line += (kind == 0 ? "" : ",") + std::to_string(rows[kind].alive);
    }
    return line + "],\"costs\":" + (costs ? "true" : "false") + "}\n";
}

template <typename Value>
void AppendLittle(std::string& out, Value value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
}

// A stream buffer on standard output, written through at once, that stops
// writing past kMostBytes (a turn that calls without end).
class TraceOutput final : public std::streambuf {
public:
    static constexpr std::size_t kMostBytes = 4 << 20;

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const char byte = static_cast<char>(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const auto size = static_cast<std::size_t>(count);
        if (written_ + size <= kMostBytes) {
            std::size_t left = size;
            while (left > 0) {
                const ssize_t done = write(kOut, data + (size - left), left);
                if (done < 0 && errno == EINTR) continue;
                if (done <= 0) break;
                left -= static_cast<std::size_t>(done);
            }
        }
        written_ += size;
        return count;
    }

private:
    std::size_t written_ = 0;
};

// The kinds' libraries, loaded as the sandbox of `options` loads them and
// kept loaded; nullptr when they cannot be, the error said on `err` (and,
// with `tell`, sent to the server as the run's problem) and the exit status
// in `status`.
std::unique_ptr<Libraries> LoadLive(const Options& options, const std::vector<KindLibrary>& kinds,
                                    bool tell, std::ostream& err, int& status) {
    std::unique_ptr<Libraries> libraries;
    try {
        LoadSandboxed(options.sandbox, [&] { libraries = std::make_unique<Libraries>(kinds); });
        libraries->KeepLoaded();
    } catch (const host::sandbox::SandboxError& error) {
        err << kProgram << ": the sandbox: " << error.what() << '\n';
        status = kExitFailed;
        return nullptr;
    } catch (const host::LoadError& error) {
        if (tell) WriteMessage(kOut, kProblem, 0, error.what());
        err << error.what() << '\n';
        status = kExitBadInput;
        return nullptr;
    }
    return libraries;
}

}  // namespace

int PlayLive(const Options& options, std::ostream& err) {
    const std::vector<KindLibrary> kinds = KindLibraries(options);
    int status = kExitSuccess;
    const std::unique_ptr<Libraries> libraries = LoadLive(options, kinds, true, err, status);
    if (!libraries) return status;
    const std::vector<std::string> labels = Labels(kinds);
    WorldSettings settings = options.world;
    settings.recordPaths = false;
    const std::unique_ptr<World> world = World::Generate(settings);
    std::vector<TurnStart> starts;
    std::ostringstream failures;
    SimulationSettings simulationSettings;
    simulationSettings.turnStarts = &starts;
    simulationSettings.reportOut = &failures;
    if (libraries->Count() > 1) simulationSettings.libraryOfKind = labels;
    Simulation simulation(*world, libraries->Runs(), std::move(simulationSettings));
    TickCounter counter(*world);
    std::vector<TurnCost> costs;
    Watchdog watchdog([](std::int32_t tick, std::int32_t organism) {
        WriteMessage(kOut, kHung, tick, std::to_string(tick) + ' ' + std::to_string(organism + 1));
    });

    // A plug-in that ends the process (exit) inside its turn: the turn is
    // told on the way out.
    std::atexit([] {
        const std::int32_t organism = turnPlace.organism.load();
        if (organism < 0) return;
        const std::int32_t tick = turnPlace.tick.load();
        WriteMessage(kOut, kExited, tick,
                     std::to_string(tick) + ' ' + std::to_string(organism + 1));
    });
    Commands commands;
    // In free play, frames take at most a twenty-fifth of the time: the
    // next one is sent once 25 times the last one's encoding and writing
    // has passed.
    auto nextFrame = std::chrono::steady_clock::now();
    auto nextCount = nextFrame;
    std::int64_t counted = 0;    // the last tick counted
    std::int64_t lastPoint = 0;  // the last tick with a point on the chart
    const std::int64_t chartStride = std::max<std::int64_t>(
        1, (options.ticks + viewer::kChartPoints - 1) / viewer::kChartPoints);
    const auto WantsFrame = [&](std::int64_t tick) {
        return commands.free
                   ? (commands.frameWanted && std::chrono::steady_clock::now() >= nextFrame) ||
                         tick == options.ticks
                   : tick <= commands.goal;
    };
    const auto SendFrame = [&](std::int64_t tick) {
        const auto now = std::chrono::steady_clock::now();
        commands.frameWanted = false;
        std::string payload = AliveLine(counter.Last(), commands.costs);
        // The page's coded stream of this one frame: the kinds, then the
        // tick coded as the first (against nothing), so that each frame
        // decodes alone, in any order the page asks for them.
        FrameEncoder encoder(*world);
        const FrameSink sink = [&payload](const std::uint8_t* bytes, std::size_t size) {
            payload.append(reinterpret_cast<const char*>(bytes), size);
        };
        encoder.Start(*world, sink);
        encoder.Add(tick, *world, &starts, sink);
        if (commands.costs) {
            for (std::size_t i = 0; i < world->Count(); ++i) {
                const bool took = i < costs.size() && costs[i].tick == tick;
                AppendLittle(payload, took ? std::min<std::uint32_t>(costs[i].calls, 65535) : 0u,
                             2);
            }
            for (std::size_t i = 0; i < world->Count(); ++i) {
                const bool took = i < costs.size() && costs[i].tick == tick;
                AppendLittle(payload,
                             took ? std::min<std::uint64_t>(costs[i].nanoseconds, 0xffffffffu) : 0u,
                             4);
            }
        }
        if (!WriteMessage(kOut, kFrame, tick, payload)) return false;
        nextFrame =
            std::chrono::steady_clock::now() + 25 * (std::chrono::steady_clock::now() - now);
        return true;
    };
    for (std::int64_t tick = 1; tick <= options.ticks; ++tick) {
        commands.Read(false);
        while (!commands.ended && !commands.free && tick > commands.goal) commands.Read(true);
        if (commands.ended) return kExitSuccess;
        simulation.SetTurnCosts(commands.costs ? &costs : nullptr);
        EnterTick(1, tick);
        simulation.RunTick();
        watchdog.Progress();
        // Counting the tick costs about a sixth of a tick's time: in free
        // play it is done as the frames are, at most a twenty-fifth of the
        // time, and the chart's point then holds the mean of the ticks since
        // the last one.
        const bool frameNow = tick > 1 && WantsFrame(tick);
        const auto before = std::chrono::steady_clock::now();
        const bool countNow =
            !commands.free || frameNow || tick == 1 || tick == options.ticks || before >= nextCount;
        if (!countNow) {
            if (!failures.str().empty()) {
                WriteMessage(kOut, kFailed, tick, failures.str());
                failures.str("");
            }
            if (!WriteMessage(kOut, kTick, tick, "\n")) return kExitFailed;
            continue;
        }
        std::vector<KindTick> rows = counter.Count(*world, simulation.FailedByKind());
        nextCount =
            std::chrono::steady_clock::now() + 25 * (std::chrono::steady_clock::now() - before);
        if (const std::int64_t ticks = tick - counted; ticks > 1) {
            for (KindTick& row : rows) {
                for (std::int64_t* events :
                     {&row.moves, &row.attacks, &row.hits, &row.gated, &row.failed}) {
                    *events /= ticks;
                }
            }
        }
        counted = tick;
        if (!failures.str().empty()) {
            WriteMessage(kOut, kFailed, tick, failures.str());
            failures.str("");
        }
        std::ostringstream point;
        // The chart's points as the page's (at most kChartPoints); in free
        // play, at the ticks counted, as far apart at least.
        const bool charted = commands.free
                                 ? tick - lastPoint >= chartStride || tick == options.ticks
                                 : viewer::ChartKeeps(tick, options.ticks);
        if (charted) {
            viewer::WriteChartPoint(point, tick, rows);
            lastPoint = tick;
        }
        point << '\n';
        if (commands.costs && charted) {
            // Per kind: turns, calls and nanoseconds of this tick.
            std::vector<std::uint64_t> sums(3 * rows.size());
            for (std::size_t i = 0; i < world->Count() && i < costs.size(); ++i) {
                if (costs[i].tick != tick) continue;
                const auto kind = static_cast<std::size_t>(world->At(i).kind);
                sums[3 * kind] += 1;
                sums[3 * kind + 1] += costs[i].calls;
                sums[3 * kind + 2] += costs[i].nanoseconds;
            }
            for (std::size_t k = 0; k < rows.size(); ++k) {
                point << sums[3 * k] << ' ' << sums[3 * k + 1] << ' ' << sums[3 * k + 2] << '\n';
            }
        }
        if (tick == 1) {
            PageRecording recording(*world, options.ticks);
            recording.AddTick(1, *world, rows, &starts);
            std::ostringstream page;
            recording.WriteRun(
                page, *world, Heading(options), labels,
                PageCommand{RunCommand(options, options.world.seed), RunFolder(), RunShell()});
            if (!WriteMessage(kOut, kPage, tick, page.str())) return kExitFailed;
        }
        // The frame before the tick's message: the server takes a tick
        // played whose frame it lacks for one it let go.
        if (frameNow && !SendFrame(tick)) return kExitFailed;
        if (!WriteMessage(kOut, kTick, tick, point.str())) return kExitFailed;
    }
    WriteMessage(kOut, kEnd, options.ticks, "");
    // The server may still ask for nothing more; it ends this process.
    while (!commands.ended) commands.Read(true);
    return kExitSuccess;
}

int TraceTurn(const Options& options, const TurnId& turn, std::ostream& err) {
    const std::vector<KindLibrary> kinds = KindLibraries(options);
    int status = kExitSuccess;
    const std::unique_ptr<Libraries> libraries = LoadLive(options, kinds, false, err, status);
    if (!libraries) return status;
    WorldSettings settings = options.world;
    settings.recordPaths = false;
    const std::unique_ptr<World> world = World::Generate(settings);
    TraceOutput buffer;
    std::ostream trace(&buffer);
    std::ostringstream failures;
    SimulationSettings simulationSettings;
    simulationSettings.trace = {TraceRange{turn.tick, turn.tick, turn.organism}};
    simulationSettings.traceOut = &trace;
    simulationSettings.reportOut = &failures;
    Simulation simulation(*world, libraries->Runs(), std::move(simulationSettings));
    Watchdog watchdog([&err](std::int32_t tick, std::int32_t organism) {
        err << "tick " << tick << ", organism " << organism + 1 << ": the turn did not end within "
            << kHangMilliseconds << " ms" << std::endl;
    });
    for (std::int64_t tick = 1; tick <= turn.tick; ++tick) {
        EnterTick(1, tick);
        simulation.RunTick();
        watchdog.Progress();
    }
    err << failures.str();
    return kExitSuccess;
}

}  // namespace torvasin::arena::live
