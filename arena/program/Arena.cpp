#include "program/Arena.h"

#include "program/CommandLine.h"
#include "program/Outputs.h"

namespace torvasin::arena {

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
    AddOptions(app, options, turns);
    AddOutputOptions(app, options);
    app.footer(std::string(kProgram) +
               " match --help: plug-ins against each other over a range of seeds, in pairs of "
               "games with the places swapped, with the statistics to tell them apart");

    if (const std::optional<int> status = Parse(app, argc, argv, console.out, console.err)) {
        return *status;
    }
    return ReportingFailures(console.err, [&] {
        Validate(options, turns);
        return Run(options, console);
    });
}

}  // namespace torvasin::arena
