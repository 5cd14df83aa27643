#include "Arena.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Library.h"
#include "Picture.h"
#include "Stats.h"
#include "Summary.h"
#include "Viewer.h"

namespace torvasin::arena {
namespace {

constexpr const char* kProgram = "torvasin-arena";

// Bad input, told in one line.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "3:17" or "3:17:40": count positive decimal numbers separated by colons.
std::vector<std::uint64_t> Numbers(const std::string& option, const std::string& text,
                                   std::size_t count, const char* form) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        std::uint64_t value = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + end;
        const auto [stop, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || stop != last || value == 0) break;
        numbers.push_back(value);
        if (end == text.size()) {
            if (numbers.size() == count) return numbers;
            break;
        }
        start = end + 1;
    }
    throw BadInput(option + ": expected " + form + ", numbers from 1, got '" + text + "'");
}

TurnId ParseTurn(const std::string& option, const std::vector<std::uint64_t>& numbers,
                 const Options& options, const std::string& text) {
    const std::uint64_t organisms = static_cast<std::uint64_t>(options.world.kinds) *
                                    static_cast<std::uint64_t>(options.world.perKind);
    if (numbers[0] > static_cast<std::uint64_t>(options.ticks)) {
        throw BadInput(option + ": tick " + std::to_string(numbers[0]) + " in '" + text +
                       "' is beyond the last tick, " + std::to_string(options.ticks));
    }
    if (numbers[1] > organisms) {
        throw BadInput(option + ": organism " + std::to_string(numbers[1]) + " in '" + text +
                       "' is beyond the last organism, " + std::to_string(organisms));
    }
    return {static_cast<std::int64_t>(numbers[0]), static_cast<std::size_t>(numbers[1] - 1)};
}

void Validate(Options& options, const std::string& seed, const std::string& trace,
              const std::string& fail) {
    const char* last = seed.data() + seed.size();
    const auto [stop, error] = std::from_chars(seed.data(), last, options.world.seed);
    if (seed.empty() || error != std::errc() || stop != last) {
        throw BadInput("--seed: expected a number from 0 to 18446744073709551615, got '" + seed +
                       "'");
    }
    const std::int64_t cells = std::int64_t{options.world.width} * options.world.height;
    const std::int64_t organisms = std::int64_t{options.world.kinds} * options.world.perKind;
    if (organisms > cells) {
        throw BadInput(std::to_string(organisms) + " organisms do not fit on a " +
                       std::to_string(options.world.width) + "x" +
                       std::to_string(options.world.height) + " grid");
    }
    if (!options.html.empty() && organisms > viewer::kMaxOrganisms) {
        throw BadInput("--html: the replay holds at most " + std::to_string(viewer::kMaxOrganisms) +
                       " organisms, and this run has " + std::to_string(organisms));
    }
    if (!trace.empty()) {
        options.trace =
            ParseTurn("--trace", Numbers("--trace", trace, 2, "TICK:ORGANISM"), options, trace);
    }
    if (!fail.empty()) {
        const auto numbers = Numbers("--fail-call", fail, 3, "TICK:ORGANISM:CALL");
        if (numbers[2] > 0xFFFFFFFFu) {
            throw BadInput("--fail-call: call " + std::to_string(numbers[2]) + " is too large");
        }
        options.fail = InjectedFailure{ParseTurn("--fail-call", numbers, options, fail),
                                       static_cast<std::uint32_t>(numbers[2])};
    }
}

// Opens an output file before the run, so that a bad path stops it at once.
std::unique_ptr<std::ofstream> OpenOutput(const std::string& path) {
    auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!file->is_open()) throw BadInput("cannot write '" + path + "'");
    return file;
}

// Completes an output file opened by OpenOutput; false when it could not be
// written to the end.
bool CloseOutput(std::ofstream& file, const std::string& path, std::ostream& err) {
    file.close();
    if (file) return true;
    err << kProgram << ": cannot write '" << path << "'\n";
    return false;
}

class Progress {
public:
    Progress(std::ostream* err, std::int64_t ticks) : err_(err), ticks_(ticks) {}
    void Show(std::int64_t tick) {
        if (err_ == nullptr) return;
        const std::int64_t percent = tick * 100 / ticks_;
        if (percent == shown_) return;
        shown_ = percent;
        *err_ << "\r" << kProgram << ": tick " << tick << " of " << ticks_ << " (" << percent
              << "%)" << std::flush;
    }
    void Clear() {
        if (err_ != nullptr && shown_ >= 0) *err_ << "\r\033[K" << std::flush;
    }

private:
    std::ostream* err_;
    std::int64_t ticks_;
    std::int64_t shown_ = -1;
};

int Run(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
    std::unique_ptr<std::ofstream> svg = options.noSvg ? nullptr : OpenOutput(options.svg);
    std::unique_ptr<std::ofstream> summaryFile =
        options.summary.empty() ? nullptr : OpenOutput(options.summary);
    // With the statistics on standard output, the trace and the summary go
    // to the error stream.
    const bool statsOut = options.stats == "-";
    std::unique_ptr<std::ofstream> statsFile =
        options.stats.empty() || statsOut ? nullptr : OpenOutput(options.stats);
    std::ostream* const stats = statsOut ? &out : statsFile.get();
    std::ostream& report = statsOut ? err : out;
    std::unique_ptr<std::ofstream> html = options.html.empty() ? nullptr : OpenOutput(options.html);

    std::unique_ptr<host::Library> plugin;
    try {
        plugin = host::LoadPlugin(
            options.plugin.empty() ? host::PluginBesideProgram() : options.plugin, "the arena");
    } catch (const host::PluginError& error) {
        throw BadInput(error.what());
    }

    WorldSettings settings = options.world;
    settings.recordPaths = svg != nullptr;
    const std::unique_ptr<World> world = World::Generate(settings);
    SimulationSettings simulation;
    simulation.trace = options.trace;
    simulation.fail = options.fail;
    simulation.traceOut = &report;
    simulation.reportOut = &err;
    Simulation run(*world, plugin->Run(), simulation);

    const StatsFormat format = StatsFormatFor(options.stats);
    if (stats != nullptr) WriteStatsHeader(*stats, format);
    TickCounter counter(*world);
    std::unique_ptr<Replay> replay =
        html == nullptr ? nullptr : std::make_unique<Replay>(*world, options.ticks);

    Progress progress(errIsTerminal ? &err : nullptr, options.ticks);
    for (std::int64_t tick = 1; tick <= options.ticks; ++tick) {
        run.RunTick();
        if (stats != nullptr || replay != nullptr) {
            const std::vector<KindTick>& rows = counter.Count(*world, run.FailedByKind());
            if (stats != nullptr) WriteStatsRows(*stats, format, tick, rows);
            if (replay != nullptr) replay->AddTick(tick, *world, rows);
        }
        progress.Show(tick);
    }
    progress.Clear();
    plugin.reset();

    const std::string heading = std::string(kProgram) + ": " + Heading(options);
    const std::string summary = FormatSummary(heading, *world, run.FailedTurns());
    if (statsOut) out << std::flush;
    report << summary << std::flush;
    int status = 0;
    if (summaryFile != nullptr) {
        *summaryFile << summary;
        if (!CloseOutput(*summaryFile, options.summary, err)) status = kExitOutputFailed;
    }
    if (statsFile != nullptr && !CloseOutput(*statsFile, options.stats, err)) {
        status = kExitOutputFailed;
    }
    if (svg != nullptr) {
        WritePicture(*svg, *world, heading);
        if (!CloseOutput(*svg, options.svg, err)) status = kExitOutputFailed;
    }
    if (html != nullptr) {
        replay->Write(*html, *world, heading);
        if (!CloseOutput(*html, options.html, err)) status = kExitOutputFailed;
    }
    return status;
}

}  // namespace

std::string Heading(const Options& options) {
    std::ostringstream out;
    out << options.world.width << 'x' << options.world.height << " grid, " << options.world.kinds
        << " kinds x " << options.world.perKind << " organisms, " << options.ticks
        << " ticks, seed " << options.world.seed;
    return out.str();
}

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
         bool errIsTerminal) {
    Options options;
    std::string seed = std::to_string(options.world.seed);
    std::string trace;
    std::string fail;

    CLI::App app("Runs the organisms of a plug-in library on a grid and prints what they did.",
                 kProgram);
    app.add_option("--width", options.world.width, "Grid width in cells")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_option("--height", options.world.height, "Grid height in cells")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_option("--kinds", options.world.kinds,
                   "Kinds of organism (Amber, Cobalt, Jade, Crimson)")
        ->check(CLI::Range(kMinKinds, kMaxKinds))
        ->capture_default_str();
    app.add_option("--organisms", options.world.perKind, "Organisms per kind")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--ticks", options.ticks, "Ticks to run")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1000000}))
        ->capture_default_str();
    app.add_option("--seed", seed, "Seed of the levels and the organisms, 0 to 2^64-1")
        ->type_name("UINT64")
        ->capture_default_str();
    app.add_option("--plugin", options.plugin,
                   "Plug-in library (default: " + host::PluginBesideProgram() + ")");
    app.add_option("--svg", options.svg, "Picture of the run")->capture_default_str();
    app.add_flag("--no-svg", options.noSvg, "Write no picture");
    app.add_option("--summary", options.summary, "Also write the summary to this file");
    app.add_option("--stats", options.stats,
                   "Per-tick statistics, CSV (JSON Lines for .jsonl; - for standard output)");
    app.add_option("--html", options.html, "Replay page of the run, to open in a browser");
    app.add_option("--trace", trace, "Print every host call of one turn")
        ->type_name("TICK:ORGANISM");
    app.add_option("--fail-call", fail, "Raise the arena's own failure at one call of one turn")
        ->type_name("TICK:ORGANISM:CALL");

    try {
        app.parse(argc, argv);
        Validate(options, seed, trace, fail);
        return Run(options, out, err, errIsTerminal);
    } catch (const CLI::Success&) {
        out << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    } catch (const BadInput& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    } catch (const std::exception& error) {
        err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitOutputFailed;
    }
}

}  // namespace torvasin::arena
