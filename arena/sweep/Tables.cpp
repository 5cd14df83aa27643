// A sweep's tables, joined from its folder of runs, and the whole sweep
// into memory (Sweep.h).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "outputs/OutputFile.h"
#include "program/Jobs.h"
#include "sweep/Sweep.h"

namespace torvasin::arena::sweep {
namespace {

// Reads the whole file as bytes, line ends unchanged. A file that cannot be opened throws
// OutputError, which SweepToFiles reports as a failed sweep, leaving the folder of runs in place.
std::string ReadRunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw OutputError("cannot read '" + path + "'");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw OutputError("cannot read '" + path + "'");
    return text;
}

// A value as a CSV field: quoted when it holds a comma, a quote or a line
// break.
std::string Field(const std::string& value) {
    // Inner quotes are doubled: a,"b" becomes "a,""b""".
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Ends without a comma; each caller supplies the one that follows.
std::string Identifiers(const SweepRun& run) {
    return std::to_string(run.run) + "," + std::to_string(run.point) + "," +
           std::to_string(run.replicate);
}

// Each line of a run's table after its header, to `each`. The tables the
// arena writes quote no line break, so a line is a row.
template <typename Each>
void ForEachRow(const std::string& text, std::string* header, Each each) {
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        // A last line without a line break ends at the text's end; at then goes past it and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (first) {
            // Only an empty header is filled, so over several runs the first run's header stands
            // for all; the first line of each text is skipped as a row either way.
            if (header != nullptr && header->empty()) *header = line;
            first = false;
        } else if (!line.empty()) {
            each(line);
        }
        at = end + 1;
    }
}

}  // namespace

void WriteTable(const SweepPlan& plan, const std::string& folder, std::ostream& out) {
    std::string columns = "run,point,replicate";
    for (const Factor& factor : plan.experiment.factors) {
        // Only library factors get a column here, as the other values are already in the summary's
        // own columns. The same test guards the values below, so names and values stay in step.
        if (!factor.library) continue;
        columns += ',';
        columns += factor.Column();
    }
    std::string header;
    std::string rows;
    for (const SweepRun& run : plan.runs) {
        std::string prefix = Identifiers(run);
        for (std::size_t f = 0; f < plan.experiment.factors.size(); ++f) {
            if (!plan.experiment.factors[f].library) continue;
            prefix += ',';
            prefix += Field(run.values[f]);
        }
        const std::string text = ReadRunFile(RunFile(folder, run, "--summary"));
        // Noted before ForEachRow fills the header. The rows wait in a buffer because the header
        // line, known only once a run is read, must go out ahead of them.
        const bool before = header.empty();
        ForEachRow(text, &header, [&](std::string_view line) {
            rows += prefix;
            rows += ',';
            rows += line;
            rows += '\n';
        });
        if (before) out << columns << ',' << header << '\n';
        out << rows;
        rows.clear();
    }
}

void WriteRunsTable(const SweepPlan& plan, const std::string& folder, const std::string& option,
                    std::ostream& out) {
    std::string header;
    std::string rows;
    for (const SweepRun& run : plan.runs) {
        const std::string text = ReadRunFile(RunFile(folder, run, option));
        const bool before = header.empty();
        const std::string prefix = Identifiers(run);
        ForEachRow(text, &header, [&](std::string_view line) {
            rows += prefix;
            rows += line.substr(std::min(line.find(','), line.size()));
            rows += '\n';
        });
        if (before) {
            out << "run,point,replicate" << header.substr(std::min(header.find(','), header.size()))
                << '\n';
        }
        out << rows;
        rows.clear();
    }
}

SweepTables SweepToMemory(const Experiment& experiment, const std::string& program,
                          std::int64_t jobs, const std::vector<std::string>& command,
                          const std::atomic<bool>* interrupted, std::string folder) {
    SweepTables tables;
    const SweepPlan plan = PlanSweep(experiment, program);
    std::unique_ptr<WorkerFolder> own;
    if (folder.empty()) {
        own = std::make_unique<WorkerFolder>();
        // A subfolder, because MakeRunsFolder takes an existing folder only when it is a sweep's.
        // own is declared outside this block to outlast the reading of the tables.
        folder = (std::filesystem::path(own->Path()) / "runs").string();
    }
    MakeRunsFolder(folder);
    PlaySettings settings;
    settings.folder = folder;
    settings.jobs = jobs;
    settings.interrupted = interrupted;
    tables.outcome = PlayRuns(plan, settings);
    if (own != nullptr && tables.outcome.end == PlayOutcome::End::kInterrupted) {
        // The folder goes with this call: nothing is kept to take up again.
        tables.outcome.message = "sweep interrupted with " +
                                 std::to_string(tables.outcome.kept + tables.outcome.played) +
                                 " of " + std::to_string(plan.runs.size()) + " runs finished";
    }
    // The tables and the manifest stay empty then, and a folder the caller gave keeps its finished
    // runs for another call.
    if (tables.outcome.end != PlayOutcome::End::kDone) return tables;
    std::ostringstream table;
    WriteTable(plan, folder, table);
    tables.tables.emplace_back("--table", table.str());
    for (const auto& [option, file] : plan.experiment.outputs) {
        std::ostringstream runs;
        WriteRunsTable(plan, folder, option, runs);
        tables.tables.emplace_back(option, runs.str());
    }
    tables.manifest = Manifest(plan, command);
    // Reached only on success; a folder given by the caller is removed too.
    RemoveRunsFolder(folder);
    return tables;
}

}  // namespace torvasin::arena::sweep
