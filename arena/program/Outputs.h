// The outputs of a run as one table, a row per output (Outputs.cpp): its
// option, the formats it writes (chosen by its file's name), its writer and
// the name of its worker's file. Where each output goes is decided once:
// the file the user named, standard output, or in a worker of a batch the
// worker's file (Jobs.h); the run then calls every writer alike.
#ifndef TORVASIN_ARENA_OUTPUTS_H
#define TORVASIN_ARENA_OUTPUTS_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/OutputFile.h"
#include "outputs/Writer.h"
#include "program/Options.h"

namespace torvasin::arena {

// The options of the outputs whose rows give their help: each takes a
// file, into options.outputFiles.
void AddOutputOptions(CLI::App& app, Options& options);

class Outputs {
public:
    // The outputs the options name, each checked: one that cannot go to
    // standard output ('-'), or a name that asks for a format the output
    // does not write, is refused (BadInput). Nothing is created yet.
    explicit Outputs(const Options& options);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // The names of the files a worker may leave for a run ("FOLDER/R.NAME"):
    // its standard output and error, its result and the outputs'.
    static std::vector<const char*> WorkerFiles();

    // The files the outputs name, for the check of two options naming one.
    std::vector<NamedFile> Files() const;
    // Creates each output's file: the user's, or in a worker the worker's
    // files, its result's included, which go with the batch however it
    // ends (emergency::EndWithParent); throws OutputError.
    void Create();
    // Whether an output goes to standard output ('-'): the trace and the
    // summary then go to standard error.
    bool ToStandardOutput() const;
    // Where the outputs that go to standard output write.
    void SetStandardOutput(std::ostream& out) { standardOutput_ = &out; }

    // The writers of the outputs, in the table's order. Header is written
    // by the process that writes the user's files, not by a worker.
    void Header();
    // Before a run, whether its ticks are to be counted for the writers.
    bool Prepare(std::int64_t run, WorldSettings& settings);
    // Whether a writer that shows the run needs the turns' starts.
    bool NeedTurnStarts(std::int64_t run);
    // Whether a writer that shows the run needs each tick's deaths.
    bool NeedDeaths(std::int64_t run);
    void Begin(const RunView& run);
    void Tick(const RunView& run);
    void End(const RunView& run);
    void EndBatch(const BatchView& batch);
    // A batch cut short by an interrupt whose finished runs are kept: each
    // output says so after its rows (OutputWriter::Interrupted).
    void Interrupted(std::int64_t finished, std::int64_t runs);
    // A batch in processes: the worker files of the run, into the outputs.
    void Take(const std::string& folder, std::int64_t run);
    // A worker's result, beside its outputs' files.
    std::ostream& Result();

    // Every file flushed and closed, then every one put in place; each
    // throws OutputError.
    void Finish();
    void Commit();

private:
    struct Output;
    template <typename Each>
    void ForEachShowing(std::int64_t run, Each each);

    const Options& options_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::unique_ptr<OutputFile> result_;
    std::ostream* standardOutput_ = nullptr;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_OUTPUTS_H
