// What the live worker tells the server, through its standard output: each
// message a line "TYPE TICK LENGTH" and LENGTH bytes after it. The server
// tells the worker what to play through its standard input, a line each.
//
// The folder:
//   Messages.h    the messages between the server and its live worker
//   LiveWorker.h  the live worker: a run played as the server asks, and
//                 one turn traced as --trace prints it
//   LiveRun.h     the server's side of one run: its worker, the frames it
//                 sent, its chart, its failures
//   Server.h      the HTTP server: the page, its data and its controls
//   Access.h      the token and the Host and Origin checks it answers behind
//   TurnTrace.h   one turn traced in a worker of its own, for the server
//   ProblemPage.h the page of a run that stopped in its first tick
//   Serve.h       torvasin-arena serve: its options, the libraries watched
#ifndef TORVASIN_ARENA_SERVE_MESSAGES_H
#define TORVASIN_ARENA_SERVE_MESSAGES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace torvasin::arena::live {

// The messages, by type:
//   page   the page's data of the run at tick 1 (the replay page's own
//          JSON of one run, with its first frame);
//   tick   a tick was played; a chart point (JSON) when the chart has one
//          at that tick, else nothing; then, per kind, "turns calls
//          nanoseconds" of the tick when the costs are kept;
//   frame  a line of JSON (the living per kind, and whether costs follow),
//          the page's coded stream of that frame alone (outputs/Frames.h:
//          the kinds, then the tick coded as a first one), then, with
//          costs, the calls (2 bytes) and the nanoseconds (4 bytes) of each
//          organism's turn, little-endian;
//   failed a failed turn, as the arena reports it ("the run goes on");
//   hung   a turn that did not end: "TICK ORGANISM" (organism from 1);
//   exited the process ended (exit) inside a turn: "TICK ORGANISM";
//   problem the run cannot start: the line the arena would print;
//   end    the last tick was played.
inline constexpr std::string_view kPage = "page";
inline constexpr std::string_view kTick = "tick";
inline constexpr std::string_view kFrame = "frame";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kHung = "hung";
inline constexpr std::string_view kExited = "exited";
inline constexpr std::string_view kProblem = "problem";
inline constexpr std::string_view kEnd = "end";

// A turn still under way after this long is hung: the worker ends.
inline constexpr int kHangMilliseconds = 2000;

// The commands, a line each:
//   to G      play up to tick G, a frame at every tick, then wait;
//   free      play on to the last tick, a frame when asked;
//   frame     send the next frame (after free);
//   cost 0|1  keep each turn's calls and time, or not.

// Writes one message to the file descriptor; false when it cannot.
bool WriteMessage(int fd, std::string_view type, std::int64_t tick, std::string_view payload);

}  // namespace torvasin::arena::live

#endif  // TORVASIN_ARENA_SERVE_MESSAGES_H
