// torvasin-arena, above the rooms it joins: loads a plug-in and runs its
// organisms on a grid, or with "match" first, plays plug-ins against each
// other (match/Match.h), with "league" first, rates many at once
// (league/League.h), or with "sweep" first, plays an experiment's runs
// (sweep/SweepCommand.h).
#include <string_view>

#include "adapter/ProgramName.h"
#include "league/League.h"
#include "match/Match.h"
#include "program/Arena.h"
#include "program/Interrupt.h"
#include "program/StandardStreams.h"
#include "sweep/SweepCommand.h"

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    StandardStreams streams;
    const std::atomic<bool>& interrupted = CatchInterrupts();
    const Console console{streams.Out(), streams.Err(), streams.ErrIsTerminal(), &interrupted,
                          [&streams](int status) { return streams.Finish(kProgram, status); }};
    const std::string_view command = argc > 1 ? argv[1] : "";
    const int status = command == "match"    ? match::MatchMain(argc - 1, argv + 1, console)
                       : command == "league" ? league::LeagueMain(argc - 1, argv + 1, console)
                       : command == "sweep"  ? sweep::SweepMain(argc - 1, argv + 1, console)
                                             : Main(argc, argv, console);
    const int final = streams.Finish(kProgram, status);
    InterruptsDone();
    return final;
}
