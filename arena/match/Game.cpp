#include "match/Game.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "adapter/ProgramName.h"
#include "adapter/Simulation.h"
#include "adapter/TurnPlace.h"
#include "outputs/OutputFile.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"
#include "program/Libraries.h"
#include "world/World.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace torvasin::arena::match {
namespace {

// The libraries' labels by place, for the lines the watchdog and the exit
// handler write; set before the game's first turn and kept to the end.
constexpr int kPlaces = kMaxKinds;
// The pointers are borrowed from the labels vector local to PlayGame. A place that no side takes
// stays null and is written as "?".
const char* placeLibrary[kPlaces] = {};
// Set just before the first tick and cleared when the tick loop completes or is interrupted, so
// that an ordinary exit afterwards writes no turn line.
std::atomic<bool> gameUnderWay{false};

// Writes the whole line to standard error, with nothing that allocates.
void WriteError(const char* text, std::size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        const int written = _write(2, text, static_cast<unsigned>(size));
#else
        const ssize_t written = write(2, text, size);
#endif
        // A write may take only part of the text, so the loop goes on from where it stopped. An
        // error or a zero gives up silently, as there is nowhere left to report it.
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// "torvasin-arena: tick T, organism O (Kind, plug-in 'L'): turn WHAT" and a
// line break, into a buffer of its own.
void WriteTurnLine(const char* what) {
    char line[1024];
    std::size_t size = 0;
    // Both helpers stop one byte short of the buffer, so the line break at the end has room even
    // when a long library path is cut.
    const auto put = [&](const char* text) {
        while (*text != '\0' && size + 1 < sizeof line) line[size++] = *text++;
    };
    const auto number = [&](std::int64_t value) {
        char digits[24];
        int count = 0;
        // A negative value is written as 0. The digits come out lowest first and are then copied
        // backwards: 305 is stored as 5, 0, 3. The loop tests at its end so that 0 still gets its
        // one digit.
        auto left = static_cast<std::uint64_t>(value < 0 ? 0 : value);
        do {
            digits[count++] = static_cast<char>('0' + left % 10);
            left /= 10;
        } while (left != 0);
        while (count > 0 && size + 1 < sizeof line) line[size++] = digits[--count];
    };
    const std::int32_t kind = turnPlace.kind.load();
    put("torvasin-arena: tick ");
    number(turnPlace.tick.load());
    put(", organism ");
    // Organisms count from 0 inside and from 1 in the message.
    number(turnPlace.organism.load() + 1);
    put(" (");
    put(kind >= 0 && kind < kPlaces ? KindName(kind) : "?");
    put(", plug-in '");
    put(kind >= 0 && kind < kPlaces && placeLibrary[kind] != nullptr ? placeLibrary[kind] : "?");
    put("'): turn ");
    put(what);
    line[size++] = '\n';
    WriteError(line, size);
}

// A plug-in that calls exit() inside a turn ends the worker through here.
extern "C" void OnExitInGame() {
    // A negative organism means that no turn is under way, so an exit() between turns writes
    // nothing here.
    if (gameUnderWay.load() && turnPlace.organism.load() >= 0) {
        WriteTurnLine("ended the process (exit); the game ends here");
    }
}

// Ends the worker when one turn takes longer than the limit. A turn is
// known by its tick and organism, which no other turn of the game shares.
class Watchdog {
public:
    explicit Watchdog(std::int64_t limitMs)
        : limit_(std::chrono::milliseconds(limitMs)), thread_([this] { Watch(); }) {}
    // The watchdog is woken to stop, so that the game's process ends as soon
    // as its game has.
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    // The time a turn has taken is summed from the watchdog's own looks at
    // it, each counting at most two pauses: a process that the system did
    // not run for a while (a loaded machine, a stopped job) has not seen
    // its turn take that long.
    void Watch() {
        using Clock = std::chrono::steady_clock;
        const auto pause = std::min<Clock::duration>(std::chrono::milliseconds(10), limit_ / 4);
        std::int64_t seen = -1;
        Clock::duration taken{};
        Clock::time_point last = Clock::now();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (wake_.wait_for(lock, pause, [this] { return stop_; })) return;
            }
            const std::int32_t organism = turnPlace.organism.load();
            const std::int64_t turn =
                organism < 0
                    ? -1
                    : std::int64_t{turnPlace.tick.load()} * (std::int64_t{1} << 32) + organism;
            const Clock::time_point now = Clock::now();
            const Clock::duration since = std::min<Clock::duration>(now - last, 2 * pause);
            last = now;
            if (turn != seen) {
                seen = turn;
                taken = Clock::duration{};
            } else if (turn >= 0 && (taken += since) > limit_) {
                WriteTurnLine("hung: it took longer than --turn-limit; the game ends here");
#if defined(_WIN32)
                TerminateProcess(GetCurrentProcess(), kExitHung);
#endif
                _exit(kExitHung);
            }
        }
    }

    std::chrono::steady_clock::duration limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // under mutex_
    // Must stay the last member: members are initialised in the order of their declaration, and
    // the thread reads limit_ and stop_ as soon as it starts.
    std::thread thread_;
};

// Stops at the first thing that is not a number. An empty line gives an empty vector, which
// ReadGameResult refuses by its size.
std::vector<std::int64_t> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::int64_t> numbers;
    std::int64_t value = 0;
    while (in >> value) numbers.push_back(value);
    return numbers;
}

}  // namespace

const char* GameEndName(GameEnd end) {
    for (const GameEndRow& row : kGameEnds) {
        if (row.end == end) return row.name;
    }
    return "played";
}

std::optional<GameEnd> GameEndOfName(std::string_view name) {
    for (const GameEndRow& row : kGameEnds) {
        if (row.name == name) return row.end;
    }
    return std::nullopt;
}

// The worker and the match both build their paths here and so agree on them: game 7 and "err" in
// folder F give F/7.err.
std::string GameWorkerFile(const std::string& folder, std::int64_t game, const char* what) {
    return (std::filesystem::path(folder) / (std::to_string(game) + "." + what)).string();
}

namespace {

int PlayGameHere(const MatchOptions& options, const Console& console);

}  // namespace

int PlayGame(const MatchOptions& options, const Console& console) {
    try {
        const int status = PlayGameHere(options, console);
        // A sandboxed process ends here, its streams flushed: nothing that
        // runs at exit (a sanitizer's leak check, say) is let past the
        // filter for turns.
        if (!options.sandbox.off && console.finish) _exit(console.finish(status));
        return status;
    } catch (const std::bad_alloc&) {
        if (options.sandbox.off) throw;
        // Under the sandbox memory runs out at its limit: the game's end
        // names it, as the side's violation where a turn or a load was under
        // way.
        emergency::OnSandboxEnd("--memory-limit", true,
                                turnPlace.organism.load() >= 0 ? host::sandbox::Phase::kTurns
                                                               : host::sandbox::Phase::kLoading);
        return host::sandbox::kExitViolation;
    }
}

namespace {

int PlayGameHere(const MatchOptions& options, const Console& console) {
    const std::int64_t game = options.workerGame;
    const int round = options.RoundOf(game);
    std::vector<KindLibrary> places;
    std::vector<std::string> labels;
    for (int place = 0; place < options.Sides(); ++place) {
        const std::string& path =
            options.sideLibrary[static_cast<std::size_t>(options.SideIn(place, round))];
        places.push_back({path, path, "--kind " + std::string(KindName(place))});
        labels.push_back(path);
    }
    // The result's file is opened before the plug-ins load: a sandboxed
    // process opens nothing after that.
    std::unique_ptr<OutputFile> file;
    try {
        file = std::make_unique<OutputFile>(GameWorkerFile(options.workerFolder, game, "game"),
                                            OutputFile::InPlace{});
    } catch (const OutputError& error) {
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    // The watchdog's thread is started before the plug-ins load, so that
    // what a library takes while it loads (threads, address space) cannot
    // keep the game from being watched.
    const Watchdog watchdog(options.turnLimit);
    std::unique_ptr<Libraries> libraries;
    try {
        LoadSandboxed(options.sandbox, [&] { libraries = std::make_unique<Libraries>(places); });
    } catch (const host::LoadError& error) {
        throw BadInput(error.what());
    } catch (const host::sandbox::SandboxError& error) {
        console.err << kProgram << ": the sandbox: " << error.what() << '\n';
        return kExitFailed;
    }
    libraries->KeepLoaded();
    for (int place = 0; place < options.Sides(); ++place) {
        placeLibrary[place] = labels[static_cast<std::size_t>(place)].c_str();
    }
    std::atexit(&OnExitInGame);

    WorldSettings settings = options.world;
    settings.seed = options.SeedOf(game);
    const std::unique_ptr<World> world = World::Generate(settings);
    Simulation simulation(*world, libraries->Runs(), SimulationSettings{});
    {
        const emergency::RunShown shown(labels, 1, options.ticks);
        gameUnderWay.store(true);
        for (std::int64_t tick = 1; tick <= options.ticks; ++tick) {
            EnterTick(1, tick);
            simulation.RunTick();
            if (console.interrupted != nullptr && console.interrupted->load()) {
                gameUnderWay.store(false);
                return kExitInterrupted;
            }
        }
        gameUnderWay.store(false);
    }

    std::vector<std::int64_t> alive(static_cast<std::size_t>(options.Sides()), 0);
    std::vector<std::int64_t> failed(alive.size(), 0);
    for (std::size_t i = 0; i < world->Count(); ++i) {
        const OrganismState& organism = world->At(i);
        if (organism.alive) ++alive[static_cast<std::size_t>(options.SideIn(organism.kind, round))];
    }
    for (int place = 0; place < options.Sides(); ++place) {
        failed[static_cast<std::size_t>(options.SideIn(place, round))] =
            simulation.FailedByKind()[static_cast<std::size_t>(place)];
    }
    std::string text;
    for (const auto* values : {&alive, &failed}) {
        for (const std::int64_t value : *values) text += std::to_string(value) + ' ';
        text += '\n';
    }
    try {
        file->Stream() << text;
        file->Finish();
    } catch (const OutputError& error) {
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    return kExitSuccess;
}

}  // namespace

GameResult ReadGameResult(const MatchOptions& options, const std::string& folder,
                          std::int64_t game) {
    const std::string path = GameWorkerFile(folder, game, "game");
    std::ifstream in(path, std::ios::binary);
    std::string alive;
    std::string failed;
    std::getline(in, alive);
    std::getline(in, failed);
    GameResult result;
    result.game = game;
    result.seed = options.SeedOf(game);
    result.round = options.RoundOf(game);
    result.alive = Numbers(alive);
    result.failed = Numbers(failed);
    const auto sides = static_cast<std::size_t>(options.Sides());
    // The stream is tested after both reads, so a missing file and a file with one line fail here
    // just as a wrong number of values does.
    if (!in || result.alive.size() != sides || result.failed.size() != sides) {
        throw std::runtime_error("game " + std::to_string(game) + " of the match left no result");
    }
    return result;
}

std::optional<GameResult> FailedGame(const MatchOptions& options, std::int64_t game, int status,
                                     const std::string& lastLine) {
    GameResult result;
    result.game = game;
    result.seed = options.SeedOf(game);
    result.round = options.RoundOf(game);
    const bool hung = lastLine.find("): turn hung") != std::string::npos;
    const bool violated = lastLine.find("): turn failed: the sandbox") != std::string::npos;
    const bool named = hung || violated ||
                       lastLine.find("): turn failed: signal") != std::string::npos ||
                       lastLine.find("): turn ended the process") != std::string::npos;
    // "plug-in 'x.so' (for Amber) while it was loaded: the sandbox ...":
    // the side of the first place that library drives.
    const std::size_t loading = lastLine.find(") while it was loaded: the sandbox");
    if (status == host::sandbox::kExitViolation && loading != std::string::npos) {
        result.end = GameEnd::kViolation;
        const std::size_t open = lastLine.rfind(" (for ", loading);
        if (open != std::string::npos) {
            const std::string kind = lastLine.substr(open + 6, loading - open - 6);
            for (int place = 0; place < options.Sides(); ++place) {
                if (kind == KindName(place)) result.endSide = options.SideIn(place, result.round);
            }
        }
        return result;
    }
    if (!named && (status == kExitFailed || status == kExitBadInput)) return std::nullopt;
    result.end = hung ? GameEnd::kHung : violated ? GameEnd::kViolation : GameEnd::kCrashed;
    if (!named) return result;
    // "...: tick T, organism O (Kind, plug-in '...'): turn ..."
    const std::size_t tick = lastLine.find(": tick ");
    const std::size_t open = lastLine.find(" (", tick);
    if (tick == std::string::npos || open == std::string::npos) return result;
    const std::size_t digits = tick + 7;
    result.endTick = static_cast<std::int64_t>(
        WholeNumber(std::string_view(lastLine).substr(digits, lastLine.find(',', digits) - digits))
            .value_or(0));
    const std::string kind = lastLine.substr(open + 2, lastLine.find(',', open) - open - 2);
    for (int place = 0; place < options.Sides(); ++place) {
        if (kind == KindName(place)) result.endSide = options.SideIn(place, result.round);
    }
    return result;
}

}  // namespace torvasin::arena::match
