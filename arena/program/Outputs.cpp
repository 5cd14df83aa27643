/*
 * Turns the options into a list of outputs and drives their writers through a run or a batch. The
 * constructor walks a static table with a row per output, checks where each wanted one goes and
 * makes its writer; Create then opens the files. From there the calls from Header to Interrupted
 * reach the writers, on the stream that Output::Stream finds, and Finish and Commit come last, in
 * that order. In a worker the same calls fill files named by the run, which the batch's process
 * appends to its own outputs with Take.
 */
#include "program/Outputs.h"

#include <algorithm>

#include "outputs/Events.h"
#include "outputs/OrganismStats.h"
#include "outputs/Picture.h"
#include "outputs/Stats.h"
#include "outputs/Summary.h"
#include "outputs/SummaryTable.h"
#include "outputs/Viewer.h"
#include "program/CommandLine.h"
#include "program/Emergency.h"
#include "program/Jobs.h"

namespace torvasin::arena {
namespace {

using Make = std::unique_ptr<OutputWriter> (*)(Format format, const Options& options);

struct Row {
    const char* option;
    const char* what;  // "the picture", as the refusals name it
    // The file; empty when the output is not wanted. Null: the option is
    // the table's own, with this help, its file in options.outputFiles.
    std::string (*given)(const Options&);
    const char* help;
    bool standardOutput;          // whether '-' is standard output, or refused
    // Must not be empty: FormatFor falls back on the first without a check.
    std::vector<Format> formats;  // those it writes, its default first
    // Must differ from every other row's and from "out", "err" and "result", which lie in the same
    // folder under the same run number.
    const char* workerFile;       // "FOLDER/R.stats"
    Make make;
};

RowFormat RowFormatOf(Format format) {
    return format == Format::kJsonLines ? RowFormat::kJsonLines : RowFormat::kCsv;
}

// Adding an output, or a format to one, is a row here and its writer.
const Row kRows[] = {
    {"--svg",
     "the picture",
     [](const Options& o) { return o.noSvg ? std::string() : o.svg; },
     nullptr,
     false,
     {Format::kSvg},
     "svg",
     [](Format, const Options&) { return PictureWriter(); }},
    {"--summary",
     "the summary",
     [](const Options& o) { return o.summary == "-" ? std::string() : o.summary; },
     nullptr,
     false,
     {Format::kText, Format::kCsv},
     "summary",
     [](Format format, const Options&) {
         // An output kept in memory is made with kCsv, so a summary handed back that way is the
         // table, not the text.
         return format == Format::kCsv ? SummaryTableWriter() : SummaryTextWriter();
     }},
    {"--stats",
     "the statistics",
     [](const Options& o) { return o.stats; },
     nullptr,
     true,
     {Format::kCsv, Format::kJsonLines},
     "stats",
     [](Format format, const Options&) { return StatsWriter(RowFormatOf(format)); }},
    {"--html",
     "the replay page",
     [](const Options& o) { return o.html; },
     nullptr,
     false,
     {Format::kHtml},
     "html",
     [](Format, const Options& o) {
         // Widened before the multiplication, so that the product is computed in 64 bits.
         return PageWriter(std::int64_t{o.world.kinds} * o.world.perKind, o.runs);
     }},
    {"--events",
     "the events",
     nullptr,
     "Events: a row per death (tick, organism, kind, cause, attacker), CSV (JSON Lines for "
     ".jsonl)",
     false,
     {Format::kCsv, Format::kJsonLines},
     "events",
     [](Format format, const Options&) { return EventsWriter(RowFormatOf(format)); }},
    {"--stats-organisms",
     "the per-organism statistics",
     [](const Options& o) { return o.statsOrganisms; },
     nullptr,
     false,
     {Format::kCsv, Format::kJsonLines},
     "organisms",
     [](Format format, const Options& o) {
         return OrganismStatsWriter(RowFormatOf(format), o.statsOrganismsMemory);
     }},
};

bool Writes(const Row& row, Format format) {
    return std::find(row.formats.begin(), row.formats.end(), format) != row.formats.end();
}

// The format the file's name asks for, when the output writes it; else the
// output's own. A name that asks for one JSON document is refused where
// the output writes JSON Lines.
Format FormatFor(const Row& row, const std::string& path) {
    const std::optional<Format> named = FormatOfName(path);
    if (named && Writes(row, *named)) return *named;
    // A name that asks for no format leaves `named` empty, which compares unequal here and falls
    // through to the default.
    if (named == Format::kJson && Writes(row, Format::kJsonLines)) {
        throw BadInput(std::string(row.option) + ": '" + path +
                       "' would be read as one JSON document, and " + row.what +
                       " are JSON Lines, an object a line: name the file .jsonl");
    }
    return row.formats.front();
}

}  // namespace

void AddOutputOptions(CLI::App& app, Options& options) {
    for (const Row& row : kRows) {
        if (row.given == nullptr) {
            // The entry is made here, and CLI11 fills it when it parses, so `options` must outlive
            // the parse. An option that is not given leaves it empty, which the constructor takes
            // as not wanted.
            app.add_option(row.option, options.outputFiles[row.option], row.help)
                ->check(NotEmpty());
        }
    }
}

// One wanted output. `given` keeps what the user named even in a worker, where `file` is the
// worker's own; it is empty for an output kept in memory.
struct Outputs::Output {
    const Row& row;
    std::string given;
    std::unique_ptr<OutputWriter> writer;
    std::unique_ptr<OutputFile> file;  // null for standard output and memory
    std::ostream* memory;              // Options::memory's stream, or null
    // Where the output writes once created: its file, its memory, standard
    // output; null when it is not open.
    std::ostream* Stream(std::ostream* standardOutput) const {
        // Null is a normal answer in a worker: Create opens no file there for an output that does
        // not show the worker's run.
        return file != nullptr     ? &file->Stream()
               : memory != nullptr ? memory
               : given == "-"      ? standardOutput
                                   : nullptr;
    }
    // With FirstRuns() at 2, a kFirstRun writer shows runs 1 and 2 but not 3. A writer with any
    // other span shows no run and is passed over by ForEachShowing and Take.
    bool ShowsRun(std::int64_t run) const {
        const OutputWriter::Span span = writer->Shows();
        return span == OutputWriter::Span::kEveryRun ||
               (span == OutputWriter::Span::kFirstRun && run <= writer->FirstRuns());
    }
};

// Keeps a reference to the options, which Create and Header read later, so they must outlive this
// object.
Outputs::Outputs(const Options& options) : options_(options) {
    for (const Row& row : kRows) {
        const auto named = options.outputFiles.find(row.option);
        std::string given = row.given != nullptr                 ? row.given(options)
                            : named != options.outputFiles.end() ? named->second
                                                                 : std::string();
        // Looked up before the test for an empty name, since an output kept in memory has no name
        // and would be skipped there.
        const auto memory = options.memory.find(row.option);
        if (memory != options.memory.end()) {
            if (!given.empty()) {
                throw BadInput(std::string(row.option) + ": " + row.what +
                               " are handed back here; name no file");
            }
            // A stream has no file name to choose a format by, so the writer is asked for CSV.
            outputs_.push_back(std::make_unique<Output>(Output{
                row, std::string(), row.make(Format::kCsv, options), nullptr, memory->second}));
            continue;
        }
        if (given.empty()) continue;
        if (given == "-" && !row.standardOutput) {
            throw BadInput(std::string(row.option) + ": " + row.what +
                           " cannot go to standard output ('-'); name a file");
        }
        // Sees only the outputs added so far, so the first '-' passes and a second one is refused;
        // the search below therefore finds an output.
        if (given == "-" && ToStandardOutput()) {
            const auto first =
                std::find_if(outputs_.begin(), outputs_.end(),
                             [](const auto& output) { return output->given == "-"; });
            throw BadInput(std::string((*first)->row.option) + " and " + row.option +
                           " cannot both go to standard output ('-')");
        }
        // Made before `given` is moved into the Output, as FormatFor still reads it.
        std::unique_ptr<OutputWriter> writer = row.make(FormatFor(row, given), options);
        outputs_.push_back(std::make_unique<Output>(
            Output{row, std::move(given), std::move(writer), nullptr, nullptr}));
    }
}

// Defined here because destroying the list needs the complete Output, which the header only
// declares.
Outputs::~Outputs() = default;

std::vector<const char*> Outputs::WorkerFiles() {
    std::vector<const char*> names = {"out", "err", "result"};
    // Every row's name is listed, whether or not its output is wanted.
    for (const Row& row : kRows) names.push_back(row.workerFile);
    return names;
}

bool Outputs::ToStandardOutput() const {
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [](const auto& output) { return output->given == "-"; });
}

std::vector<NamedFile> Outputs::Files() const {
    std::vector<NamedFile> files;
    for (const auto& output : outputs_) {
        if (output->memory == nullptr && output->given != "-") {
            files.push_back({output->row.option, output->given});
        }
    }
    return files;
}

void Outputs::Create() {
    const std::int64_t run = options_.workerRun;
    // A worker's files go with the batch, however it ends.
    // (A sandboxed worker may remove nothing: it ends with its batch by
    // the sandbox's parent-death signal, and the batch removes the folder.)
    if (run > 0 && options_.sandbox.off) {
        // Arranged before the first file is opened, so that no worker file exists without it.
        emergency::EndWithParent(options_.workerParent, options_.workerFolder, options_.runs,
                                 WorkerFiles());
    }
    for (const auto& output : outputs_) {
        if (output->given == "-" || output->memory != nullptr) continue;
        if (run == 0) {
            output->file = std::make_unique<OutputFile>(output->given);
        } else if (output->ShowsRun(run)) {
            // The run number keeps workers apart: the statistics of run 3 go to FOLDER/3.stats.
            output->file = std::make_unique<OutputFile>(
                WorkerFilePath(options_.workerFolder, run, output->row.workerFile),
                OutputFile::InPlace{});
        }
    }
    // Only a worker has a result file, so Result may be called only there, and only after Create.
    if (run > 0) {
        result_ = std::make_unique<OutputFile>(WorkerFilePath(options_.workerFolder, run, "result"),
                                               OutputFile::InPlace{});
    }
}

// Both tests count: a batch's own process has every file open but must keep later runs from a
// first-run writer, while a worker may have no stream at all. Before Create, an output to a file
// is passed over silently.
template <typename Each>
void Outputs::ForEachShowing(std::int64_t run, Each each) {
    for (const auto& output : outputs_) {
        std::ostream* stream = output->Stream(standardOutput_);
        if (stream != nullptr && output->ShowsRun(run)) each(*output->writer, *stream);
    }
}

void Outputs::Header() {
    // Take appends the workers' files one after another, so a header from each would be repeated
    // between the runs.
    if (options_.workerRun > 0) return;
    // The stream is used unchecked, so Create and SetStandardOutput must come first.
    for (const auto& output : outputs_) output->writer->Header(*output->Stream(standardOutput_));
}

bool Outputs::Prepare(std::int64_t run, WorldSettings& settings) {
    bool count = false;
    ForEachShowing(run, [&](OutputWriter& writer, std::ostream&) {
        // May change the settings, so the caller generates the world only afterwards. It stands
        // apart from the `||` below, which stops asking once one writer has said yes, so that
        // every writer showing the run is still prepared.
        writer.Prepare(settings);
        count = count || writer.NeedsKindRows();
    });
    return count;
}

bool Outputs::NeedTurnStarts(std::int64_t run) {
    bool need = false;
    ForEachShowing(
        run, [&](OutputWriter& writer, std::ostream&) { need = need || writer.NeedsTurnStarts(); });
    return need;
}

bool Outputs::NeedDeaths(std::int64_t run) {
    bool need = false;
    ForEachShowing(
        run, [&](OutputWriter& writer, std::ostream&) { need = need || writer.NeedsDeaths(); });
    return need;
}

void Outputs::Begin(const RunView& run) {
    ForEachShowing(run.run, [&](OutputWriter& writer, std::ostream&) { writer.Begin(run); });
}

// The deaths in the view last for this call only, as the caller clears them after each tick.
void Outputs::Tick(const RunView& run) {
    ForEachShowing(run.run,
                   [&](OutputWriter& writer, std::ostream& out) { writer.Tick(out, run); });
}

// The last call with the run's world: the caller destroys it on returning.
void Outputs::End(const RunView& run) {
    ForEachShowing(run.run, [&](OutputWriter& writer, std::ostream& out) { writer.End(out, run); });
}

void Outputs::EndBatch(const BatchView& batch) {
    for (const auto& output : outputs_) {
        // Standard output is left out here, unlike in Interrupted, which reaches every open
        // output.
        if (output->file != nullptr || output->memory != nullptr) {
            output->writer->EndBatch(*output->Stream(standardOutput_), batch);
        }
    }
}

void Outputs::Interrupted(std::int64_t finished, std::int64_t runs) {
    for (const auto& output : outputs_) {
        if (std::ostream* stream = output->Stream(standardOutput_)) {
            output->writer->Interrupted(*stream, finished, runs);
        }
    }
}

void Outputs::Take(const std::string& folder, std::int64_t run) {
    for (const auto& output : outputs_) {
        // The same test by which the worker's Create chose its files, so only files it opened are
        // asked for. What a worker wrote to standard output comes back in its "out" file instead,
        // which the caller copies. Runs must be taken in order, since each is appended.
        if (output->file != nullptr && output->ShowsRun(run)) {
            output->file->Stream() << TakeWorkerFile(folder, run, output->row.workerFile);
        }
    }
}

std::ostream& Outputs::Result() { return result_->Stream(); }

void Outputs::Finish() {
    for (const auto& output : outputs_) {
        if (output->file != nullptr) output->file->Finish();
        // A stream that failed at an earlier write stays failed, so this check catches that too.
        if (output->memory != nullptr && !output->memory->flush()) {
            throw OutputError(std::string(output->row.option) + ": " + output->row.what +
                              " could not be handed back");
        }
    }
    if (result_ != nullptr) result_->Finish();
}

// Called only after Finish has succeeded for every output, so a failed write leaves none of the
// files put in place. If one commit throws, those before it stay.
void Outputs::Commit() {
    for (const auto& output : outputs_) {
        if (output->file != nullptr) output->file->Commit();
    }
    if (result_ != nullptr) result_->Commit();
}

}  // namespace torvasin::arena
