#include "Arena.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "CommandLine.h"
#include "Library.h"
#include "OutputFile.h"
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

// "3:17" or "3:17:40": count whole numbers from 1, separated by colons.
std::optional<std::vector<std::uint64_t>> TurnNumbers(const std::string& text, std::size_t count) {
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    for (std::size_t end = 0; end != text.size(); start = end + 1) {
        end = std::min(text.find(':', start), text.size());
        const std::optional<std::uint64_t> number =
            WholeNumber(std::string_view(text).substr(start, end - start));
        if (!number || *number == 0) return std::nullopt;
        numbers.push_back(*number);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

CLI::Validator TurnForm(std::size_t count, const std::string& form) {
    return CLI::Validator(
        [count, form](std::string& text) -> std::string {
            if (TurnNumbers(text, count)) return {};
            return "expected " + form + ", numbers from 1, got '" + text + "'";
        },
        "", form);
}

TurnId CheckTurn(const std::string& option, const std::vector<std::uint64_t>& numbers,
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

void Validate(Options& options, const std::string& trace, const std::string& fail) {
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
        options.trace = CheckTurn("--trace", *TurnNumbers(trace, 2), options, trace);
    }
    if (!fail.empty()) {
        const std::vector<std::uint64_t> numbers = *TurnNumbers(fail, 3);
        if (numbers[2] > 0xFFFFFFFFu) {
            throw BadInput("--fail-call: call " + std::to_string(numbers[2]) + " is too large");
        }
        options.fail = InjectedFailure{CheckTurn("--fail-call", numbers, options, fail),
                                       static_cast<std::uint32_t>(numbers[2])};
    }
    if (!options.noSvg && options.svg == "-") {
        throw BadInput("--svg: the picture cannot go to standard output ('-'); name a file");
    }
    if (options.html == "-") {
        throw BadInput("--html: the replay page cannot go to standard output ('-'); name a file");
    }
    if (options.stats == "-" && options.summary == "-") {
        throw BadInput("--stats and --summary cannot both go to standard output ('-')");
    }
}

// "torvasin-arena: tick T of N (P%)" on the terminal, redrawn when the
// percentage changes, and cleared before anything else is written there.
class Progress {
public:
    Progress(std::ostream* terminal, std::ostream& out, std::int64_t ticks)
        : terminal_(terminal), out_(out), ticks_(ticks) {}
    void Show(std::int64_t tick) {
        if (terminal_ == nullptr) return;
        const std::int64_t percent = tick * 100 / ticks_;
        if (percent == shown_) return;
        out_.flush();  // what was written before the line comes before it
        shown_ = percent;
        *terminal_ << "\r" << kProgram << ": tick " << tick << " of " << ticks_ << " (" << percent
                   << "%)" << std::flush;
    }
    void Clear() {
        if (shown_ < 0) return;
        shown_ = -1;
        *terminal_ << "\r\033[K" << std::flush;
    }

private:
    std::ostream* terminal_;
    std::ostream& out_;
    std::int64_t ticks_;
    std::int64_t shown_ = -1;
};

// Passes everything on to another stream, clearing the progress line first.
class ClearingBuffer final : public std::streambuf {
public:
    ClearingBuffer(std::ostream& target, Progress& progress)
        : target_(*target.rdbuf()), progress_(progress) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        progress_.Clear();
        return target_.sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        progress_.Clear();
        return target_.sputn(data, size);
    }
    int sync() override { return target_.pubsync(); }

private:
    std::streambuf& target_;
    Progress& progress_;
};

// The output files of a run, each created only after every input was
// checked, and committed together at the end.
struct Outputs {
    std::unique_ptr<OutputFile> svg;
    std::unique_ptr<OutputFile> summary;
    std::unique_ptr<OutputFile> stats;
    std::unique_ptr<OutputFile> html;

    template <typename Each>
    void ForEach(Each each) {
        for (const auto* file : {&svg, &summary, &stats, &html}) {
            if (*file != nullptr) each(**file);
        }
    }
};

int Run(const Options& options, const Console& console) {
    const std::string pluginPath =
        options.plugin.empty() ? host::PluginBesideProgram() : options.plugin;
    const bool summaryFile = !options.summary.empty() && options.summary != "-";
    // With the statistics on standard output, the trace and the summary go
    // to the error stream.
    const bool statsOut = options.stats == "-";
    const bool statsFile = !options.stats.empty() && !statsOut;
    std::vector<NamedFile> files = {{"--plugin", pluginPath, false}};
    if (!options.noSvg) files.push_back({"--svg", options.svg});
    if (summaryFile) files.push_back({"--summary", options.summary});
    if (statsFile) files.push_back({"--stats", options.stats});
    if (!options.html.empty()) files.push_back({"--html", options.html});

    std::unique_ptr<host::Library> plugin;
    Outputs outputs;
    try {
        RefuseSharedFiles(files);
        plugin = host::LoadPlugin(pluginPath, "the arena");
        const auto create = [](bool wanted, const std::string& path) {
            return wanted ? std::make_unique<OutputFile>(path) : nullptr;
        };
        outputs.svg = create(!options.noSvg, options.svg);
        outputs.summary = create(summaryFile, options.summary);
        outputs.stats = create(statsFile, options.stats);
        outputs.html = create(!options.html.empty(), options.html);
    } catch (const host::PluginError& error) {
        throw BadInput(error.what());
    } catch (const OutputError& error) {
        throw BadInput(error.what());
    }

    WorldSettings settings = options.world;
    settings.recordPaths = !options.noSvg;
    const std::unique_ptr<World> world = World::Generate(settings);

    const bool showProgress = console.errIsTerminal && !options.quiet;
    Progress progress(showProgress ? &console.err : nullptr, console.out, options.ticks);
    ClearingBuffer outBuffer(console.out, progress);
    ClearingBuffer errBuffer(console.err, progress);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    err.setf(std::ios::unitbuf);
    std::ostream& report = statsOut ? err : out;
    std::ostream* const stats =
        statsOut ? &out : (outputs.stats != nullptr ? &outputs.stats->Stream() : nullptr);

    SimulationSettings simulation;
    simulation.trace = options.trace;
    simulation.fail = options.fail;
    simulation.traceOut = &report;
    simulation.reportOut = options.quiet ? nullptr : &err;
    Simulation run(*world, plugin->Run(), simulation);

    const StatsFormat format = StatsFormatFor(options.stats);
    if (stats != nullptr) WriteStatsHeader(*stats, format);
    TickCounter counter(*world);
    std::unique_ptr<Replay> replay =
        outputs.html == nullptr ? nullptr : std::make_unique<Replay>(*world, options.ticks);

    const auto interrupted = [&console] {
        return console.interrupted != nullptr && console.interrupted->load();
    };
    const auto stop = [&](std::int64_t tick) {
        err << kProgram << ": interrupted after tick " << tick << " of " << options.ticks
            << "; the output files were left as they were\n";
        return kExitInterrupted;
    };
    for (std::int64_t tick = 1; tick <= options.ticks; ++tick) {
        run.RunTick();
        if (stats != nullptr || replay != nullptr) {
            const std::vector<KindTick>& rows = counter.Count(*world, run.FailedByKind());
            if (stats != nullptr) WriteStatsRows(*stats, format, tick, rows);
            if (replay != nullptr) replay->AddTick(tick, *world, rows);
        }
        progress.Show(tick);
        if (interrupted()) {
            progress.Clear();
            return stop(tick);
        }
    }
    progress.Clear();
    plugin.reset();

    const std::string heading = std::string(kProgram) + ": " + Heading(options);
    const std::string summary = FormatSummary(heading, *world, run.FailedTurns());
    if (statsOut) out << std::flush;
    report << summary << std::flush;
    try {
        if (outputs.svg != nullptr) WritePicture(outputs.svg->Stream(), *world, heading);
        if (outputs.summary != nullptr) outputs.summary->Stream() << summary;
        if (replay != nullptr) replay->Write(outputs.html->Stream(), *world, heading);
        outputs.ForEach([](OutputFile& file) { file.Finish(); });
        if (interrupted()) return stop(options.ticks);
        outputs.ForEach([](OutputFile& file) { file.Commit(); });
    } catch (const OutputError& error) {
        err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    return kExitSuccess;
}

}  // namespace

std::string Heading(const Options& options) {
    std::ostringstream out;
    out << options.world.width << 'x' << options.world.height << " grid, " << options.world.kinds
        << " kinds x " << options.world.perKind << " organisms, " << options.ticks
        << " ticks, seed " << options.world.seed;
    return out.str();
}

int Main(int argc, const char* const* argv, const Console& console) {
    Options options;
    std::string trace;
    std::string fail;

    CLI::App app("Runs the organisms of a plug-in library on a grid and prints what they did.",
                 kProgram);
    app.set_version_flag("--version", Version(), "Print the version and exit");
    app.add_option("--width", options.world.width, "Grid width in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--height", options.world.height, "Grid height in cells")
        ->transform(WholeNumberFrom(1, 10000))
        ->capture_default_str();
    app.add_option("--kinds", options.world.kinds,
                   "Kinds of organism (Amber, Cobalt, Jade, Crimson)")
        ->transform(WholeNumberFrom(kMinKinds, kMaxKinds))
        ->capture_default_str();
    app.add_option("--organisms", options.world.perKind, "Organisms per kind")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--ticks", options.ticks, "Ticks to run")
        ->transform(WholeNumberFrom(1, 1000000))
        ->capture_default_str();
    app.add_option("--seed", options.world.seed, "Seed of the levels and the organisms")
        ->transform(WholeNumberFrom(0, UINT64_MAX))
        ->capture_default_str();
    app.add_option("--plugin", options.plugin,
                   "Plug-in library (default: " + host::PluginBesideProgram() + ")")
        ->check(NotEmpty());
    app.add_option("--svg", options.svg, "Picture of the run")
        ->check(NotEmpty())
        ->capture_default_str();
    app.add_flag("--no-svg", options.noSvg, "Write no picture");
    app.add_option("--summary", options.summary,
                   "Also write the summary to this file ('-': standard output only)")
        ->check(NotEmpty());
    app.add_option("--stats", options.stats,
                   "Per-tick statistics, CSV (JSON Lines for .jsonl; '-': standard output)")
        ->check(NotEmpty());
    app.add_option("--html", options.html, "Replay page of the run, to open in a browser")
        ->check(NotEmpty());
    app.add_option("--trace", trace, "Print every host call of one turn")
        ->check(TurnForm(2, "TICK:ORGANISM"))
        ->type_name("TICK:ORGANISM");
    app.add_option("--fail-call", fail, "Raise the arena's own failure at one call of one turn")
        ->check(TurnForm(3, "TICK:ORGANISM:CALL"))
        ->type_name("TICK:ORGANISM:CALL");
    app.add_flag("--quiet,-q", options.quiet,
                 "No progress line and no line per failed turn; the summary is still printed");

    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    try {
        Validate(options, trace, fail);
        return Run(options, console);
    } catch (const BadInput& error) {
        console.err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitBadInput;
    } catch (const std::bad_alloc&) {
        console.err << kProgram << ": out of memory\n";
        return kExitFailed;
    } catch (const std::exception& error) {
        console.err << kProgram << ": " << OneLine(error.what()) << '\n';
        return kExitFailed;
    }
}

}  // namespace torvasin::arena
