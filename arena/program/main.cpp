// torvasin-arena: loads a plug-in and runs its organisms on a grid.
#include "adapter/ProgramName.h"
#include "program/Arena.h"
#include "program/Interrupt.h"
#include "program/StandardStreams.h"

int main(int argc, char** argv) {
    using namespace torvasin::arena;
    StandardStreams streams;
    const std::atomic<bool>& interrupted = CatchInterrupts();
    const int status =
        Main(argc, argv, {streams.Out(), streams.Err(), streams.ErrIsTerminal(), &interrupted});
    const int final = streams.Finish(kProgram, status);
    InterruptsDone();
    return final;
}
