/*
 * Runs the serve subcommand in one of two roles picked by the command line: the server that people
 * start, or a worker process that the server starts with the hidden options. Both roles parse the
 * same options and pass the same Check. The server role binds a Server, then one thread answers
 * HTTP, one watches the libraries and restarts the run, and the main thread waits for the
 * interrupt. On the way out an atomic flag ends the watcher, Server::Stop ends the HTTP loop, and
 * both threads are joined before the Server is destroyed.
 */
#include "serve/Serve.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "outputs/Viewer.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"
#include "program/Jobs.h"
#include "program/Libraries.h"
#include "serve/LiveWorker.h"
#include "serve/Server.h"

// Handed to xdg-open, so that the browser starts with the user's own environment. POSIX leaves it
// to the program to declare this variable.
extern char** environ;

namespace torvasin::arena::live {
namespace {

// What the command line gives beyond the run's options.
struct ServeFlags {
    // Stays 0 when --port is not given, which Server::Bind takes as any free port. The option
    // itself accepts only 1 to 65535.
    int port = 0;
    bool open = false;
    bool worker = false;    // a live worker, for the server
    std::string traceTurn;  // a trace worker's TICK:ORGANISM, for the server
};

// Used for the command line and again for the words made from the page's form, so both get the
// same limits and messages. A limit changed here changes for both.
void AddServeOptions(CLI::App& app, Options& options, ServeFlags& flags) {
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--port", flags.port, "Port on 127.0.0.1 (default: one the system picks)")
        ->transform(WholeNumberFrom(1, 65535));
    app.add_flag("--open", flags.open, "Open the page in a browser (xdg-open)");
    app.add_option("--width", options.world.width, "Grid width in cells")
        ->transform(WholeNumberFrom(1, kMaxSide))
        ->capture_default_str();
    app.add_option("--height", options.world.height, "Grid height in cells")
        ->transform(WholeNumberFrom(1, kMaxSide))
        ->capture_default_str();
    app.add_option("--kinds", options.world.kinds,
                   "Kinds of organism (Amber, Cobalt, Jade, Crimson)")
        ->transform(WholeNumberFrom(kMinKinds, kMaxKinds))
        ->capture_default_str();
    app.add_option("--organisms", options.world.perKind, "Organisms per kind")
        ->transform(WholeNumberFrom(1, kMaxPerKind))
        ->capture_default_str();
    app.add_option("--ticks", options.ticks, "Ticks to run")
        ->transform(WholeNumberFrom(1, kMaxTicks))
        ->capture_default_str();
    app.add_option("--seed", options.world.seed, "Seed of the levels and the organisms")
        ->transform(WholeNumberFrom(0, UINT64_MAX))
        ->capture_default_str();
    app.add_option(
           "--plugin", options.plugin,
           "Plug-in library (default: " + host::BesideProgram(host::LibraryFile("Torvasin")) + ")")
        ->check(NotEmpty());
    AddValueOption(app, "--kind", options.kindOptions,
                   "One kind's own library, NAME=PATH (Amber=a.so); kinds not named use --plugin",
                   "NAME=PATH");
    // How the server starts its workers; not for people.
    app.add_flag("--no-sandbox", options.sandbox.off,
                 "Play each run's plug-ins without the sandbox (docs/sandbox.md), for a debugger");
    // An empty group name keeps an option out of the help text while it still parses.
    app.add_flag("--live-worker", flags.worker)->group("");
    app.add_option("--live-trace", flags.traceTurn)->group("");
}

// The checks the arena makes of a run's options, and the live page's own
// limit.
void Check(Options& options) {
    // Set before Validate, which therefore sees the options as the server will use them.
    options.noSvg = true;
    Validate(options, TurnTexts{});
    // One factor is widened first, so the product is computed in 64 bits and cannot overflow int
    // before it is compared.
    const std::int64_t organisms = std::int64_t{options.world.kinds} * options.world.perKind;
    if (organisms > viewer::kMaxPageOrganisms) {
        throw BadInput("the live page holds at most " + std::to_string(viewer::kMaxPageOrganisms) +
                       " organisms, and this run has " + std::to_string(organisms));
    }
}

// A library file as last seen: changed when any of these is.
struct Seen {
    bool exists = false;
    std::int64_t modified = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    bool operator==(const Seen&) const = default;
};
// A file that cannot be read by stat gives the default Seen, with exists false. The time is in
// nanoseconds, so 2 s and 5 ns become 2000000005. The inode tells a library replaced by a new file
// from the old one even when size and time agree.
Seen Look(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    return {true, std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
            static_cast<std::int64_t>(status.st_size), static_cast<std::uint64_t>(status.st_ino)};
}

// Called on the watching thread, hence localtime_r with a buffer of its own. The text is eight
// characters, such as 14:05:09, and fits with its terminator.
std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    char text[16] = {};
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Watches the run's libraries every 100 ms; a file that changed and then
// held still for one look starts the run again.
void Watch(Server& server, const std::atomic<bool>& done) {
    // The state each path had when the run last took it up; moving holds the newer state of paths
    // that changed since and have not settled yet.
    std::map<std::string, Seen> seen;
    std::map<std::string, Seen> moving;
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Asked afresh at every look, so libraries chosen on the page are followed too.
        for (const std::string& path : server.Libraries()) {
            const Seen now = Look(path);
            const auto known = seen.find(path);
            if (known == seen.end()) {
                // The first look at a path only sets what later looks compare with, and starts
                // nothing. A file absent at that moment counts as changed once it appears.
                seen[path] = now;
                continue;
            }
            if (now == known->second) {
                // Also reached when a file went back to its known state before it settled; the
                // pending change is then forgotten.
                moving.erase(path);
                continue;
            }
            const auto changing = moving.find(path);
            // A restart needs two looks in a row that agree. If a linker writes during looks 5 and
            // 6 and is done before look 7, look 7 records the final state and look 8 restarts the
            // run. A deleted file stays here until it exists again, so a build that removes the
            // library first does not restart the run without one.
            if (changing == moving.end() || !(changing->second == now) || !now.exists) {
                moving[path] = now;  // still being written
                continue;
            }
            moving.erase(path);
            // Updated before the restart, or the next look would find the same difference and
            // begin another one.
            known->second = now;
            server.Restart("the plug-in '" + path + "' changed on disk at " + ClockTime() +
                           ": the run started again, with the same seed and the new library");
        }
    }
}

// The server role: returns only after an interrupt, with both threads joined. The folder is
// declared before the server, so it is destroyed after it and its path outlasts the server.
int Serve(const Options& options, const ServeFlags& flags, const Console& console) {
    const WorkerFolder folder;
    ServerSettings settings{options,
                            [](const std::vector<std::string>& words) {
                                // Starts from default options, not from those of the current run,
                                // so a setting that the words do not name goes back to its
                                // default.
                                Options chosen;
                                ServeFlags ignored;
                                CLI::App app("", "serve");
                                AddServeOptions(app, chosen, ignored);
                                try {
                                    // CLI11 takes a vector of arguments last one first: --width 40
                                    // has to be passed as 40, --width.
                                    std::vector<std::string> reversed(words.rbegin(), words.rend());
                                    app.parse(reversed);
                                } catch (const CLI::ParseError& error) {
                                    throw BadInput(OneLine(error.what()));
                                }
                                Check(chosen);
                                return chosen;
                            },
                            folder.Path(), flags.port};
    Server server(std::move(settings));
    // Must come before the address is printed, because a port picked by the system is known only
    // now. It throws when the port is taken, so no address is printed then.
    server.Bind();
    console.out << "torvasin-arena serve: " << server.Address() << std::endl;
    console.err << "torvasin-arena serve: the page plays " << Heading(options)
                << "; Ctrl-C stops the server" << std::endl;
    pid_t opener = 0;  // xdg-open, waited for once it ends
    if (flags.open) {
        // The address holds the token: it goes to the browser as an
        // argument, never through a shell.
        std::string address = server.Address();
        char program[] = "xdg-open";
        char* words[] = {program, address.data(), nullptr};
        // Returns an error number instead of setting errno. A failure costs only the message, as
        // the server runs on and the address is already printed.
        if (posix_spawnp(&opener, program, nullptr, nullptr, words, environ) != 0) {
            console.err << "torvasin-arena serve: --open: xdg-open could not be started; open the "
                           "address above"
                        << std::endl;
        }
    }
    std::atomic<bool> done{false};
    std::thread serving([&server] { server.Serve(); });
    std::thread watching([&server, &done] { Watch(server, done); });
    // Without an interrupt flag the loop has no end. The flag is polled every 50 ms, and the same
    // round collects xdg-open without blocking, so that it does not stay a zombie; opener is then
    // cleared because its process id may be used again.
    while (console.interrupted == nullptr || !console.interrupted->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (opener > 0 && waitpid(opener, nullptr, WNOHANG) == opener) opener = 0;
    }
    // Set first so that the watcher leaves its loop; Stop then lets the HTTP loop return, without
    // which the first join would wait for ever.
    done.store(true);
    server.Stop();
    serving.join();
    watching.join();
    console.err << "torvasin-arena serve: stopped" << std::endl;
    return kExitSuccess;
}

}  // namespace

int ServeMain(int argc, const char* const* argv, const Console& console) {
    Options options;
    ServeFlags flags;
    CLI::App app(
        "Plays a run live in a browser: a local web server on 127.0.0.1 whose address, with its "
        "token, is printed; the page plays, pauses, steps, goes back, changes the world's "
        "options and shows any organism's turn call by call. A kind's library rebuilt on disk "
        "starts the run again.",
        std::string(kProgram) + " serve");
    AddServeOptions(app, options, flags);
    // A status here means the command line was dealt with during parsing, so nothing is started.
    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    // Ignored: a page that goes away while it is sent.
    std::signal(SIGPIPE, SIG_IGN);
    return ReportingFailures(console.err, [&] {
        Check(options);
        if (flags.worker || !flags.traceTurn.empty()) {
            // A worker ends with the server, however the server ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal is sent only for a parent that dies after the prctl call. If the
            // server was gone before it, the worker already belongs to process 1 and has to leave
            // by itself.
            if (getppid() == 1) return kExitFailed;
            const std::vector<KindLibrary> kinds = KindLibraries(options);
            const emergency::RunShown shown(Labels(kinds), 1, options.ticks);
            int status = 0;
            if (flags.worker) {
                status = PlayLive(options, console.err);
            } else {
                // The organism is counted from 1 in the text and from 0 in TurnId: "120:5" gives
                // tick 120 and organism index 4.
                const std::size_t colon = flags.traceTurn.find(':');
                const TurnId turn{
                    std::stoll(flags.traceTurn.substr(0, colon)),
                    static_cast<std::size_t>(std::stoll(flags.traceTurn.substr(colon + 1)) - 1)};
                status = TraceTurn(options, turn, console.err);
            }
            // A sandboxed worker ends here, its streams flushed: nothing that
            // runs at exit is let past the filter for turns.
            if (!options.sandbox.off && console.finish) _exit(console.finish(status));
            return status;
        }
        return Serve(options, flags, console);
    });
}

}  // namespace torvasin::arena::live
