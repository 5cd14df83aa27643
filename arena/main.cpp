// torvasin-arena, above the rooms it joins: loads a plug-in and runs its
// organisms on a grid, or with "match" first, plays plug-ins against each
// other (match/Match.h).
#include <string_view>

#include "adapter/ProgramName.h"
#include "match/Match.h"
#include "program/Arena.h"
#include "program/Interrupt.h"
#include "program/StandardStreams.h"

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    StandardStreams streams;
    const std::atomic<bool>& interrupted = CatchInterrupts();
    const Console console{streams.Out(), streams.Err(), streams.ErrIsTerminal(), &interrupted,
                          [&streams](int status) { return streams.Finish(kProgram, status); }};
    const int status = argc > 1 && std::string_view(argv[1]) == "match"
                           ? match::MatchMain(argc - 1, argv + 1, console)
                           : Main(argc, argv, console);
    const int final = streams.Finish(kProgram, status);
    InterruptsDone();
    return final;
}
