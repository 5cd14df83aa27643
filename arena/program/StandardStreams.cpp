/*
 * Sets up output streams over descriptors 1 and 2, and at the end turns a failed write into the
 * exit status.
 */
#include "program/StandardStreams.h"

#include "program/CommandLine.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace torvasin::arena {
namespace {

#if defined(_WIN32)
int Binary(int descriptor) {
    // In text mode Windows would write each \n as \r\n.
    _setmode(descriptor, _O_BINARY);
    return descriptor;
}
bool IsTerminal(int descriptor) { return _isatty(descriptor) != 0; }
#else
int Binary(int descriptor) { return descriptor; }
bool IsTerminal(int descriptor) { return isatty(descriptor) != 0; }
#endif

}  // namespace

StandardStreams::StandardStreams()
    : outBuffer_(Binary(1), BrokenPipe::kEndsQuietly),
      errBuffer_(Binary(2), BrokenPipe::kEndsQuietly),
      out_(&outBuffer_),
      err_(&errBuffer_),
      errIsTerminal_(IsTerminal(2)) {
    err_.setf(std::ios::unitbuf);
}

int StandardStreams::Finish(const char* program, int status) {
    // Standard output is flushed first, so that its failure can still be reported on the error
    // stream. Either failure replaces the status passed in, even one that already told of an
    // interrupt.
    if (!outBuffer_.Flush()) {
        err_ << program << ": cannot write standard output: " << outBuffer_.Error() << '\n';
        status = kExitFailed;
    }
    if (!errBuffer_.Flush()) status = kExitFailed;
    return status;
}

}  // namespace torvasin::arena
