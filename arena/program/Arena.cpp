#include "program/Arena.h"

#include <sstream>

#include "program/CommandLine.h"
#include "program/Outputs.h"

namespace torvasin::arena {
namespace {

// The command line of a run: every option, its check and its help.
void Describe(CLI::App& app, Options& options, TurnTexts& turns) {
    AddOptions(app, options, turns);
    AddOutputOptions(app, options);
}

}  // namespace

Options RunOptions(const std::vector<std::string>& arguments) {
    Options options;
    TurnTexts turns;
    options.arguments = arguments;
    CLI::App app("", kProgram);
    Describe(app, options, turns);
    std::vector<const char*> argv{kProgram};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out;
    std::ostringstream err;
    if (Parse(app, static_cast<int>(argv.size()), argv.data(), out, err)) {
        std::string line = err.str();
        const std::string prefix = std::string(kProgram) + ": ";
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        while (!line.empty() && line.back() == '\n') line.pop_back();
        throw BadInput(line.empty() ? "not the options of a run" : line);
    }
    Validate(options, turns);
    return options;
}

int Main(int argc, const char* const* argv, const Console& console) {
    return Main(argc, argv, console, {});
}

int Main(int argc, const char* const* argv, const Console& console,
         const std::map<std::string, std::ostream*>& memory) {
    Options options;
    options.memory = memory;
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
        return Run(options, console);
    });
}

}  // namespace torvasin::arena
