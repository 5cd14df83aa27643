// torvasin-arena serve: a run played live in a browser, on a local web
// server (Server.h), each run in a process of its own (LiveWorker.h), the
// kinds' libraries watched so that a rebuilt one starts the run again.
#ifndef TORVASIN_ARENA_SERVE_SERVE_H
#define TORVASIN_ARENA_SERVE_SERVE_H

#include "program/Run.h"

namespace torvasin::arena::live {

// The subcommand, argv[0] being "serve"; returns the exit status.
int ServeMain(int argc, const char* const* argv, const Console& console);

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_SERVE_H
