// Standard output and standard error for the arena's programs, written
// through buffers that remember why a write failed, so that a full or
// closed stream turns into exit status 1 rather than a lost output. A pipe
// whose reader went away (| head) ends the program quietly instead, its
// outputs left as they were, as cat and seq end.
#ifndef TORVASIN_ARENA_STANDARD_STREAMS_H
#define TORVASIN_ARENA_STANDARD_STREAMS_H

#include <ostream>

#include "outputs/OutputFile.h"

namespace torvasin::arena {

class StandardStreams {
public:
    // Binary mode on Windows: byte for byte the same output as elsewhere.
    StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    std::ostream& Out() { return out_; }
    std::ostream& Err() { return err_; }  // unbuffered
    bool ErrIsTerminal() const { return errIsTerminal_; }

    // Flushes both. Returns status, or kExitFailed when either stream could
    // not be written, said on standard error while it still can be.
    int Finish(const char* program, int status);

private:
    DescriptorBuffer outBuffer_;
    DescriptorBuffer errBuffer_;
    std::ostream out_;
    std::ostream err_;
    bool errIsTerminal_;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_STANDARD_STREAMS_H
