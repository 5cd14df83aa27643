/*
 * Turns a sweep request, from the command line or a caller, into a plan, plays its runs and writes
 * the joined outputs. SweepMain splits the arguments at "--", parses the first half into the
 * request and hands it to SweepToFiles. There the experiment is planned, the output names checked
 * and the output files made before the folder of runs is made and played. The outputs are filled
 * from that folder, all finished, all committed, and the folder goes last, so a failure before
 * then leaves the finished runs for the next call. A part stops after playing.
 */
#include "sweep/SweepCommand.h"

#include <algorithm>
#include <memory>

#include "adapter/ProgramName.h"
#include "outputs/OutputFile.h"
#include "outputs/Writer.h"
#include "program/CommandLine.h"
#include "program/Jobs.h"
#include "program/Options.h"
#include "program/Workers.h"
#include "sweep/Sweep.h"

namespace torvasin::arena::sweep {
namespace {

// What each output is, as the summary lines name it.
const char* Described(const std::string& option) {
    // Anything but the two names tested gets the last text, so the caller has to deal with --table
    // and --manifest before asking.
    if (option == "--stats") return "statistics (a row per run, tick and kind)";
    if (option == "--events") return "events (a row per death)";
    return "per-organism statistics (a row per run, living organism and tick)";
}

bool NamesJson(const std::string& path) {
    const std::optional<Format> format = FormatOfName(path);
    return format == Format::kJson || format == Format::kJsonLines;
}

}  // namespace

int SweepToFiles(const SweepRequest& options, const Console& console) {
    if (!options.part.empty() && options.gather) {
        throw BadInput("sweep: --part and --gather cannot both be given");
    }
    if (options.part.empty() && options.manifest.empty()) {
        throw BadInput("sweep: --manifest FILE.json is needed (it says how each row was made)");
    }
    const std::vector<std::string>& command = options.command;
    Experiment experiment = ReadExperiment(options.experiment);
    // Set before PlanSweep, which takes the experiment over: the plan's outputs, and so the files
    // checked and written below, follow from this map. The request's file replaces the
    // experiment's own under the same key.
    if (!options.stats.empty()) experiment.outputs["--stats"] = options.stats;
    experiment.arguments = options.runArguments;
    const SweepPlan plan =
        PlanSweep(std::move(experiment), options.arena.empty() ? ThisProgram() : options.arena);
    // The local experiment has been moved from, so everything below reads the plan's copy.
    const Experiment& read = plan.experiment;
    const auto total = static_cast<std::int64_t>(plan.runs.size());

    PlaySettings play;
    play.folder = options.table + ".runs";
    play.jobs = options.jobs;
    play.playNone = options.gather;
    // Runs given --no-sandbox after "--" have none either.
    play.noSandbox =
        options.noSandbox || std::find(options.runArguments.begin(), options.runArguments.end(),
                                       "--no-sandbox") != options.runArguments.end();
    play.interrupted = console.interrupted;
    play.progress = console.errIsTerminal ? &console.err : nullptr;
    const bool part = !options.part.empty();
    // Parts need this test too: their list of outputs stays empty, so the loop over it below would
    // not catch '-', and the folder would be named '-.runs'.
    if (options.table == "-") {
        throw BadInput(
            "--table: a sweep's table is a file, beside its folder of runs ('-' is "
            "not standard output here)");
    }
    if (part) {
        // '3/8' becomes '3,8' and goes through the list parser. Both numbers must be there and the
        // second above 0; SweepMain has PartForm check that, a direct caller sees to it itself.
        const std::vector<std::uint64_t> numbers =
            WholeNumberList(std::string(options.part).replace(options.part.find('/'), 1, ","));
        const auto task = static_cast<std::int64_t>(numbers[0]);
        const auto tasks = static_cast<std::int64_t>(numbers[1]);
        // The share is rounded up, so early parts are full and late ones may be short or empty.
        // With 10 runs in 4 parts per is (10 + 3) / 4 = 3: runs 1 to 3, 4 to 6, 7 to 9 and 10 to
        // 10. With 5 runs in 4 parts per is 2, and part 3 would start at 7, past the end.
        const std::int64_t per = (total + tasks - 1) / tasks;
        play.from = task * per + 1;
        play.to = std::min(total, (task + 1) * per);
        // Such an empty part succeeds without touching the folder of runs.
        if (play.from > total) {
            console.out << kProgram << " sweep: part " << options.part
                        << " has no runs left (the sweep has " << total << ")\n";
            return kExitSuccess;
        }
    }

    // Every file is checked, and every output made, before any run.
    std::vector<NamedFile> files{{"EXPERIMENT", read.file, false}};
    if (read.design == DesignKind::kTable) files.push_back({"design.file", read.pointsFile, false});
    // Inputs are listed with the outputs so that RefuseSharedFiles sees both.
    for (const LibraryFile& library : plan.libraries) {
        files.push_back({"a library", library.path, false});
    }
    std::vector<std::pair<std::string, std::string>> outputs;
    // A part leaves this list empty, so it neither makes nor checks an output file; it only adds
    // to the folder of runs.
    if (!part) {
        outputs.emplace_back("--table", options.table);
        for (const auto& [option, file] : read.outputs) outputs.emplace_back(option, file);
        outputs.emplace_back("--manifest", options.manifest);
    }
    for (const auto& [option, file] : outputs) {
        if (file == "-") {
            throw BadInput(option +
                           ": a sweep writes its outputs into files; name one ('-' is "
                           "not standard output here)");
        }
        if (option != "--manifest" && NamesJson(file)) {
            throw BadInput(option + ": '" + file +
                           "': a sweep's tables are CSV; name the file .csv");
        }
        files.push_back({option, file});
    }
    std::vector<std::unique_ptr<OutputFile>> made;
    try {
        RefuseSharedFiles(files);
        for (const auto& [option, file] : outputs)
            made.push_back(std::make_unique<OutputFile>(file));
    } catch (const OutputError& error) {
        // Before any run, an output that cannot be made counts as bad input; the same error type
        // after the runs, below, gives kExitFailed.
        throw BadInput(error.what());
    }
    MakeRunsFolder(play.folder);

    const PlayOutcome outcome = PlayRuns(plan, play);
    if (outcome.end != PlayOutcome::End::kDone) {
        console.err << kProgram << ": " << outcome.message << '\n';
        return outcome.end == PlayOutcome::End::kInterrupted ? kExitInterrupted
               : outcome.end == PlayOutcome::End::kBadInput  ? kExitBadInput
                                                             : kExitFailed;
    }
    const std::string counts = std::to_string(outcome.played) + " played, " +
                               std::to_string(outcome.kept) + " kept from before";
    if (part) {
        console.out << kProgram << " sweep: " << read.file << ", part " << options.part << ": runs "
                    << play.from << " to " << play.to << " of " << total << " (" << counts << ")\n";
        return kExitSuccess;
    }
    try {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            // made was filled in the order of outputs, so one index serves both.
            std::ostream& out = made[i]->Stream();
            const std::string& option = outputs[i].first;
            if (option == "--table") {
                WriteTable(plan, play.folder, out);
            } else if (option == "--manifest") {
                out << Manifest(plan, command).dump(2) << '\n';
            } else {
                WriteRunsTable(plan, play.folder, option, out);
            }
        }
        // Two loops, not one: when a Finish throws, no Commit has been called yet, so none of the
        // outputs is committed without the rest being finished.
        for (const auto& file : made) file->Finish();
        for (const auto& file : made) file->Commit();
    } catch (const OutputError& error) {
        console.err << kProgram << ": " << error.what() << '\n';
        return kExitFailed;
    }
    RemoveRunsFolder(play.folder);
    // Takes the last run's point number as the count of points, which rests on points being
    // numbered from 1 in run order; back() needs the test for an empty plan.
    const std::int64_t points = plan.runs.empty() ? 0 : plan.runs.back().point;
    console.out << kProgram << " sweep: " << read.file << ", " << points << " points x "
                << read.replicates << " replicates, " << total << " runs (" << counts << ")\n";
    for (const auto& [option, file] : outputs) {
        console.out << (option == "--table"      ? "table (a row per run and kind)"
                        : option == "--manifest" ? "manifest"
                                                 : Described(option))
                    << ": " << file << '\n';
    }
    return kExitSuccess;
}

namespace {

CLI::Validator PartForm() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::size_t slash = text.find('/');
            const std::optional<std::uint64_t> task =
                slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(0, slash));
            const std::optional<std::uint64_t> tasks =
                slash == std::string::npos ? std::nullopt : WholeNumber(text.substr(slash + 1));
            // An empty answer accepts the text. Tasks count from 0, so 0/4 to 3/4 pass while 4/4
            // and 0/0 are refused.
            if (!task || !tasks || *tasks == 0 || *task >= *tasks || *tasks > 1000000) {
                return "expected T/N, task T from 0 of N tasks, got '" + text + "'";
            }
            return {};
        },
        "", "T/N");
}

}  // namespace

int SweepMain(int argc, const char* const* argv, const Console& console) {
    SweepRequest options;
    options.command = {kProgram};
    for (int i = 0; i < argc; ++i) options.command.emplace_back(argv[i]);
    CLI::App app(
        "Plays every run of an experiment (a TOML or JSON file: factors, design, replicates, "
        "outputs), each the arena's own run with its options and seed, and joins them into one "
        "tidy table, a row per run and kind, and a manifest. Interrupted, it keeps the runs "
        "that finished; run again, it plays only the others. The arena's options after '--' go to "
        "every run (-- --plugin FILE, say).",
        std::string(kProgram) + " sweep");
    app.set_version_flag("--version", Version(), "Print the version and exit");
    // The files, each shown as FILE and never empty.
    const struct {
        const char* name;
        std::string& file;
        const char* help;
        bool required;
    } files[] = {
        {"EXPERIMENT", options.experiment, "The experiment, TOML (JSON for .json)", true},
        {"--table", options.table,
         "The tidy table, CSV: a row per run and kind (its finished runs are kept in FILE.runs "
         "until it is written)",
         true},
        {"--manifest", options.manifest,
         "The manifest, JSON: version, libraries' SHA-256, the experiment, each run's options "
         "and seed, the command",
         false},
        {"--stats", options.stats,
         "Per-tick statistics of every run, CSV (instead of the experiment's outputs.stats)",
         false},
    };
    for (const auto& [name, file, help, required] : files) {
        CLI::Option* option = AddValueOption(app, name, file, help, "FILE");
        // --manifest is not required here because a part does without it; SweepToFiles asks for it
        // otherwise.
        if (required) option->required();
    }
    AddNumberOption(app, "--jobs", options.jobs,
                    "Runs played at once, each in a process of its own", 1, kMaxJobs);
    app.add_option("--part", options.part,
                   "Play only part T (from 0) of the runs cut in N parts in order, into "
                   "FILE.runs, and write nothing else (a task of a Slurm array)")
        ->type_name("T/N")
        ->check(PartForm());
    app.add_flag("--gather", options.gather,
                 "Play no run: join the runs in FILE.runs, refusing when any is missing");
    app.add_flag("--no-sandbox", options.noSandbox,
                 "Play the runs without the sandbox (docs/sandbox.md), with every right of this "
                 "user: only for plug-ins you trust");
    // After "--", the arena's options for every run.
    int own = 0;
    while (own < argc && std::string_view(argv[own]) != "--") ++own;
    // For 'sweep e.toml --table t.csv -- --plugin p' own is 4: Parse sees the four words before
    // '--', the runs get the two after it. Without '--' own equals argc and this loop adds
    // nothing.
    for (int i = own + 1; i < argc; ++i) options.runArguments.emplace_back(argv[i]);
    if (const std::optional<int> status = Parse(app, own, argv, console.out, console.err)) {
        return *status;
    }
    return ReportingFailures(console.err, [&] { return SweepToFiles(options, console); });
}

}  // namespace torvasin::arena::sweep
