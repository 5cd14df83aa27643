// The turns the benchmarks time: host layouts that each make one kind of
// turn, and the recording of the calls a turn makes on them.
//
// The folder: TurnBench.cpp (the native benchmark) and WineBench.cpp (the
// DLL's, under Wine) time the turns on CheapHost.h against the replays that
// ReplayWriter.cpp generates (GeneratedReplays.h, built into the library of
// ReplayLibrary.cpp), KnownLength.h's bound replay among them;
// Instructions.h and AllocationCount.h count; ArenaBench.cpp times the
// arena beside its floor (ArenaFloor.cpp); run.sh runs them all, and
// compare_outputs.py checks that two arenas wrote the same run.
#ifndef TORVASIN_BENCH_TURNS_H
#define TORVASIN_BENCH_TURNS_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CheapHost.h"
#include "GeneratedReplays.h"
#include "Library.h"
#include "OrgInterface.h"
#include "TraceComparison.h"

namespace torvasin::bench {

// The allocation goal: copies of names up to this many bytes take no heap.
inline constexpr std::size_t kInlineNameBytes = 63;

struct TurnCase {
    const char* id;         // a C++ identifier: the benchmark and replay names use it
    const char* title;      // for the table
    std::size_t nameBytes;  // of the own name and every occupant's
    // The occupants, row dx + 1, column dy + 1: '.' none, 'K' kin (the own
    // name), 'F' foreign (differing in the last byte).
    const char* cells[3];
    bool bestLevel;  // levels that end the scan at 9; else all 0
};

std::span<const TurnCase> Turns();

// A turn case made into what the host answers, with the names it points into.
class TurnLayout {
public:
    explicit TurnLayout(const TurnCase& turnCase);
    TurnLayout(const TurnLayout&) = delete;
    TurnLayout& operator=(const TurnLayout&) = delete;

    const TurnCase& Case() const { return case_; }
    const HostLayout& Host() const { return host_; }
    int ForeignOccupants() const { return foreign_; }

private:
    const TurnCase& case_;
    std::string own_;
    std::string kin_;
    std::string foreignName_;
    HostLayout host_;
    int foreign_ = 0;
};

struct Recording {
    host::Trace calls;                  // the calls of one turn
    std::vector<host::Answer> answers;  // and what the host answered
    bool fallback = false;              // the turn drew a random target
    std::size_t longNameCopies = 0;     // names longer than kInlineNameBytes copied
};

// Runs several turns on a recording twin of the layout's host and keeps the
// last one's calls. error tells what did not hold, when something did not:
// the turns made different calls, a reference was left, a slot was called
// that the plug-in never calls, or the calls are not the kind of turn the
// layout is for. The recording is returned either way.
Recording RecordTurn(const TurnLayout& layout, OrgRunFn run, std::string& error);

// Turns on the same layout make the same calls, the random target values
// aside.
inline constexpr support::CompareOptions kSameTurn{.ignoreRandomTargets = true};

// Empty when replay, run on a recording twin of the layout's host, makes
// exactly the recorded calls; else the difference, under name.
std::string CheckReplay(const TurnLayout& layout, const Recording& recording, ReplayFn replay,
                        const std::string& name);

// The replays of a turn in set, or null.
const GeneratedReplay* FindReplay(const ReplaySet& set, const char* id);

// Loads the replay library beside the program the way the plug-in is
// loaded, into library, and returns its replays; null with error saying why
// in one line, naming the file.
const ReplaySet* LoadReplays(std::unique_ptr<host::Library>& library, std::string& error);

// The plug-in beside the program and its replays, each loaded as the plug-in
// is. On failure the reason goes to standard error on one line naming the
// program, and replays is null.
struct LoadedTurns {
    std::unique_ptr<host::Library> plugin;
    std::unique_ptr<host::Library> replayLibrary;
    const ReplaySet* replays = nullptr;
};
LoadedTurns LoadPluginAndReplays(const char* program);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_TURNS_H
