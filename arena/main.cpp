// torvasin-arena, above the rooms it joins: loads a plug-in and runs its
// organisms on a grid, or with "match" first, plays plug-ins against each
// other (match/Match.h), with "league" first, rates many at once
// (league/League.h), with "sweep" first, plays an experiment's runs
// (sweep/SweepCommand.h), or with "serve" first, plays a run live in a
// browser (serve/Serve.h). Started as a task server (program/Tasks.h), it
// runs this same main in a fresh process for each task.
#include <string_view>

#include "adapter/ProgramName.h"
#include "league/League.h"
#include "match/Match.h"
#include "program/Arena.h"
#include "program/Interrupt.h"
#include "program/SandboxChild.h"
#include "program/StandardStreams.h"
#include "program/Tasks.h"
#include "sweep/SweepCommand.h"
#if defined(TORVASIN_SERVE)
#include "serve/Serve.h"
#endif

namespace {

int Arena(int argc, char** argv) {
    using namespace torvasin::arena;
    StandardStreams streams;
    const std::atomic<bool>& interrupted = CatchInterrupts();
    const Console console{streams.Out(), streams.Err(), streams.ErrIsTerminal(), &interrupted,
                          [&streams](int status) { return streams.Finish(kProgram, status); }};
    const std::string_view command = argc > 1 ? argv[1] : "";
    int status = 0;
    if (command == "match") {
        status = match::MatchMain(argc - 1, argv + 1, console);
    } else if (command == "league") {
        status = league::LeagueMain(argc - 1, argv + 1, console);
    } else if (command == "sweep") {
        status = sweep::SweepMain(argc - 1, argv + 1, console);
#if defined(_WIN32)
    } else if (command == kCheckLibrariesWord) {
        status = CheckLibrariesChild(argc - 1, argv + 1);
#endif
#if defined(TORVASIN_SERVE)
    } else if (command == "serve") {
        status = live::ServeMain(argc - 1, argv + 1, console);
#endif
    } else {
        status = Main(argc, argv, console);
    }
    const int final = streams.Finish(kProgram, status);
    InterruptsDone();
    return final;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    if (argc > 1 && std::string_view(argv[1]) == kTaskServer) return ServeTasks(argc, argv, &Arena);
    return Arena(argc, argv);
}
