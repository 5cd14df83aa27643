// torvasin-arena: loads a plug-in and runs its organisms on a grid.
#include <iostream>

#include "Arena.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Byte for byte the same output as elsewhere: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
    const bool terminal = isatty(STDERR_FILENO) != 0;
#endif
    return torvasin::arena::Main(argc, argv, std::cout, std::cerr, terminal);
}
