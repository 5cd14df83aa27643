#include "Turns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Calls.h"

namespace torvasin::bench {
namespace {

// The names_* turns have eight neighbours, kin in the corners and foreign at
// the sides.
constexpr TurnCase kTurns[] = {
    {"empty_fallback", "empty neighbourhood, random fallback", 8, {"...", "...", "..."}, false},
    {"best_level", "best level found, no fallback", 8, {"...", "...", "..."}, true},
    {"one_foreign", "one foreign occupant, names 8 B", 8, {"...", "...", ".F."}, false},
    {"eight_foreign", "eight foreign occupants, names 8 B", 8, {"FFF", "F.F", "FFF"}, false},
    {"names_8", "4 kin + 4 foreign, names 8 B", 8, {"KFK", "F.F", "KFK"}, false},
    {"names_40", "4 kin + 4 foreign, names 40 B", 40, {"KFK", "F.F", "KFK"}, false},
    {"names_63", "4 kin + 4 foreign, names 63 B", 63, {"KFK", "F.F", "KFK"}, false},
    {"names_64", "4 kin + 4 foreign, names 64 B", 64, {"KFK", "F.F", "KFK"}, false},
    {"names_4000", "4 kin + 4 foreign, names 4000 B", 4000, {"KFK", "F.F", "KFK"}, false},
};

// The organism stands far beyond 0..255 on both axes, so a random target
// always lies below it: the final steering makes one Move per axis whatever
// the draws, and a fallback turn repeats its calls exactly.
constexpr std::int32_t kPosition = 1000;

// Turns recorded one after the other to show that a layout repeats its calls.
constexpr int kRecordedTurns = 4;

// The own name, of length bytes. A kin name is equal to it; a foreign one
// differs only in its last byte, so that telling them apart reads it all.
std::string OwnName(std::size_t length) {
    static constexpr char kPattern[] = "Torvasin";
    std::string name(length, ' ');
    for (std::size_t i = 0; i < length; ++i) name[i] = kPattern[i % (sizeof kPattern - 1)];
    return name;
}
std::string ForeignName(std::size_t length) {
    std::string name = OwnName(length);
    if (!name.empty()) name.back() = name.back() == 'x' ? 'y' : 'x';
    return name;
}

}  // namespace

std::span<const TurnCase> Turns() { return kTurns; }

TurnLayout::TurnLayout(const TurnCase& turnCase)
    : case_(turnCase),
      own_(OwnName(turnCase.nameBytes)),
      kin_(own_),
      foreignName_(ForeignName(turnCase.nameBytes)) {
    host_.x = kPosition;
    host_.y = kPosition;
    host_.mark = 212;  // marked already: every turn takes the same branch
    host_.gaugeA = 200;
    host_.gaugeB = 100;
    host_.gaugeC = 200;  // both above the bar: every gated action test acts
    host_.name = own_.c_str();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const char occupant = turnCase.cells[i][j];
            host_.occupants[i][j] = occupant == 'K'   ? kin_.c_str()
                                    : occupant == 'F' ? foreignName_.c_str()
                                                      : nullptr;
            if (occupant == 'F') ++foreign_;
        }
    }
    if (turnCase.bestLevel) {
        // Own cell 2; directions 1 (+1, 0), 3 (0, +1) and 6 (-1, -1) are
        // taken in turn with 6, 7 and 9; the others stay at 1.
        for (auto& column : host_.levels) std::fill(std::begin(column), std::end(column), 1);
        host_.levels[1][1] = 2;
        host_.levels[2][1] = 6;
        host_.levels[1][2] = 7;
        host_.levels[0][0] = 9;
    }
}

Recording RecordTurn(const TurnLayout& layout, OrgRunFn run, std::string& error) {
    const std::string id = layout.Case().id;
    error.clear();
    Recording recording;
    CallRecorder recorder(layout.Host());
    host::Trace first;
    for (int i = 0; i < kRecordedTurns; ++i) {
        recorder.Clear();
        run(recorder.Interface());
        if (i == 0) first = recorder.Calls();
        const std::string difference = support::TraceDifference(
            first, recorder.Calls(), id + ": turn " + std::to_string(i + 1) + " against turn 1",
            kSameTurn);
        if (error.empty() && !difference.empty()) error = difference;
    }
    recording.calls = recorder.Calls();
    recording.answers = recorder.Answers();
    const host::Trace& calls = recording.calls;

    recording.fallback = !support::RandomTargetWrites(calls).empty();
    for (const host::Answer& answer : recording.answers) {
        if (answer.Name().size() > kInlineNameBytes) ++recording.longNameCopies;
    }

    if (!error.empty()) return recording;
    if (recorder.UnexpectedCalls() != 0 || recorder.References() != 0) {
        error = id + ": " + std::to_string(recorder.UnexpectedCalls()) + " unexpected calls, " +
                std::to_string(recorder.References()) + " references left";
    } else if (host::Count(calls, kSlotAttack) !=
               static_cast<std::size_t>(layout.ForeignOccupants())) {
        error = id + ": " + std::to_string(host::Count(calls, kSlotAttack)) + " attacks for " +
                std::to_string(layout.ForeignOccupants()) + " foreign occupants";
    } else if (recording.fallback == layout.Case().bestLevel) {
        error = id + ": the random fallback " + (recording.fallback ? "ran" : "did not run");
    }
    return recording;
}

std::string CheckReplay(const TurnLayout& layout, const Recording& recording, ReplayFn replay,
                        const std::string& name) {
    CallRecorder recorder(layout.Host());
    replay(*recorder.Interface());
    std::string difference = support::TraceDifference(recording.calls, recorder.Calls(),
                                                      name + " against the turn", kSameTurn);
    if (difference.empty() && (recorder.References() != 0 || recorder.UnexpectedCalls() != 0)) {
        difference = name + ": references or unexpected calls left";
    }
    return difference;
}

const GeneratedReplay* FindReplay(const ReplaySet& set, const char* id) {
    for (std::size_t i = 0; i < set.count; ++i) {
        if (std::strcmp(set.replays[i].id, id) == 0) return &set.replays[i];
    }
    return nullptr;
}

const ReplaySet* LoadReplays(std::unique_ptr<host::Library>& library, std::string& error) {
    const std::string path = host::BesideProgram(host::LibraryFile("TorvasinReplays"));
    try {
        library = std::make_unique<host::Library>(path);
    } catch (const host::LoadError& failure) {
        error = failure.what();
        return nullptr;
    }
    const auto replays = reinterpret_cast<ReplaysFn>(library->Symbol(kReplaysExport));
    if (replays == nullptr) {
        error = path + ": no " + kReplaysExport + " export";
        return nullptr;
    }
    return replays();
}

LoadedTurns LoadPluginAndReplays(const char* program) {
    LoadedTurns loaded;
    std::string error;
    try {
        loaded.plugin = host::LoadPlugin(host::BesideProgram(host::LibraryFile("Torvasin")));
    } catch (const host::LoadError& failure) {
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
        return loaded;
    }
    loaded.replays = LoadReplays(loaded.replayLibrary, error);
    if (loaded.replays == nullptr) std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return loaded;
}

}  // namespace torvasin::bench
