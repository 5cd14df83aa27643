/*
 * Turns the command line into a checked Options and runs it. Main and RunOptions share one path:
 * Describe ties the options to an Options and a TurnTexts, Parse fills them, and Validate checks
 * them, so neither object may be read before Parse has returned without a status. Main then opens
 * streams over any descriptors it was given and calls Run. RunOptions stops after the checks and
 * tells every failure by throwing BadInput, where Main returns an exit status.
 */
#include "program/Arena.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#endif

#include "outputs/OutputFile.h"
#include "program/CommandLine.h"
#include "program/Outputs.h"

namespace torvasin::arena {
namespace {

// The command line of a run: every option, its check and its help.
void Describe(CLI::App& app, Options& options, TurnTexts& turns) {
    AddOptions(app, options, turns);
    AddOutputOptions(app, options);
}

// The tables that --table-descriptor NAME=FD sends to descriptors open in
// this process: a buffered stream over each, for Options::memory, which the
// run writes and flushes as it would the table's file (Outputs::Finish).
class DescriptorTables {
public:
    // Options::memory gets plain pointers to streams this object owns, so it must outlive the run
    // that writes them.
    DescriptorTables(const std::vector<std::string>& given, Options& options) {
        static constexpr const char* kNames[] = {"summary", "stats", "stats-organisms", "events"};
        for (const std::string& table : given) {
            const std::size_t equals = table.find('=');
            const std::string name = table.substr(0, equals);
            // Stays -1 when the number does not fit an int: from_chars still moves past the digits
            // then but leaves the value alone, so the test for >= 0 refuses it.
            int descriptor = -1;
            // Null without '=', where name is the whole text. "stats=5" passes, while "stats=" has
            // no digits and "stats=5x" stops before the end.
            const char* const first =
                equals == std::string::npos ? nullptr : table.data() + equals + 1;
            const char* const last = table.data() + table.size();
            const bool number = first != nullptr && first != last &&
                                std::from_chars(first, last, descriptor).ptr == last &&
                                descriptor >= 0;
            if (!number ||
                std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
                throw BadInput(
                    "--table-descriptor: expected NAME=FD, NAME summary, stats, "
                    "stats-organisms or events; got '" +
                    table + "'");
            }
#if !defined(_WIN32)
            // A descriptor that is not open fails here with errno set. A read-only one succeeds,
            // so EBADF is supplied for its message.
            const int mode = fcntl(descriptor, F_GETFL);
            if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
                throw BadInput("--table-descriptor: descriptor " + std::to_string(descriptor) +
                               ": " + std::strerror(mode < 0 ? errno : EBADF));
            }
#endif
            // The first look-up makes a null entry, so a pointer already set means the same name
            // came earlier.
            std::ostream*& stream = options.memory["--" + name];
            if (stream != nullptr)
                throw BadInput("--table-descriptor: " + name + " is given twice");
            // Each stream keeps a pointer to its buffer. Both are on the heap, so they stay put
            // when the vectors grow.
            buffers_.push_back(std::make_unique<DescriptorBuffer>(descriptor));
            streams_.push_back(std::make_unique<std::ostream>(buffers_.back().get()));
            stream = streams_.back().get();
        }
        // Only a real batch is refused: one run with --jobs 4 passes, and so do five runs with one
        // job and no --keep-finished.
        if (!given.empty() && options.runs > 1 && (options.jobs > 1 || options.keepFinished)) {
            throw BadInput(
                "--table-descriptor: a batch in processes (--jobs, --keep-finished) writes its "
                "tables into files");
        }
    }

private:
    // Declared before streams_, so the streams are destroyed first, while their buffers still
    // exist.
    std::vector<std::unique_ptr<DescriptorBuffer>> buffers_;
    std::vector<std::unique_ptr<std::ostream>> streams_;
};

}  // namespace

Options RunOptions(const std::vector<std::string>& arguments) {
    Options options;
    TurnTexts turns;
    options.arguments = arguments;
    CLI::App app("", kProgram);
    Describe(app, options, turns);
    // The arguments come without a program name, which the parser expects at argv[0].
    std::vector<const char*> argv{kProgram};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    // True for status 0 too, since the optional holds a value whenever the parse ended the
    // program.
    if (Parse(app, static_cast<int>(argv.size()), argv.data(), out, err)) {
        std::string line = err.str();
        const std::string prefix = std::string(kProgram) + ": ";
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        while (!line.empty() && line.back() == '\n') line.pop_back();
        // Help and version texts go to out and leave err empty, hence the fallback message.
        throw BadInput(line.empty() ? "not the options of a run" : line);
    }
    // The streams for such tables exist only in Main, so an option accepted here would have
    // nowhere to write.
    if (!turns.tables.empty()) throw BadInput("--table-descriptor is not an option of a run here");
    Validate(options, turns);
    return options;
}

int Main(int argc, const char* const* argv, const Console& console) {
    Options options;
    TurnTexts turns;
    for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);

    CLI::App app("Runs the organisms of a plug-in library on a grid and prints what they did.",
                 kProgram);
    Describe(app, options, turns);
    app.footer(std::string(kProgram) +
               " match --help: plug-ins against each other over a range of seeds, in pairs of "
               "games with the places swapped, with the statistics to tell them apart\n" +
               kProgram +
               " sweep --help: an experiment's runs over the factors it varies, into one tidy "
               "table and a manifest");

    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    return ReportingFailures(console.err, [&] {
        Validate(options, turns);
        // Made after Validate and before Run, in the same scope, so the streams live until Run has
        // returned.
        const DescriptorTables tables(turns.tables, options);
        return Run(options, console);
    });
}

}  // namespace torvasin::arena
