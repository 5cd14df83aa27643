#include "Confinement.h"

#include <atomic>

#include "Board.h"
#include "BoundedText.h"
#include "Probe.h"
#include "Sandbox.h"

namespace torvasin::validate {
namespace {

namespace sandbox = host::sandbox;

// Where the plug-in is, for the report: set around its loads and unloads.
enum class Stage { kOther, kLoading, kUnloading };

struct State {
    bool confined = false;
    Confinement confinement = Confinement::kTurns;
    bool entered = false;   // the limits and the filter for loading are on
    bool narrowed = false;  // the check's filter after loading is on
};
State state;
std::atomic<int> stage{static_cast<int>(Stage::kOther)};

// The namespaces are the validator's to give (Process.cpp): here, the
// limits and the filters.
constexpr sandbox::Kind kKind = sandbox::Kind::kLimitsOnly;

// The check's failure, named as sandbox.system names it; main.cpp knows
// the sandbox's failures by their first words.
void OnSandboxEnd(const char* what, bool limit, sandbox::Phase phase) {
    Board* board = CurrentBoard();
    if (board == nullptr || Load(board->done) != 0) return;
    BoundedText message(board->message, sizeof board->message);
    message << "the plug-in ";
    if (limit) {
        message << "reached the sandbox's " << what;
    } else {
        message << "called " << what << "(), which the sandbox refuses,";
    }
    const auto now = static_cast<Stage>(stage.load());
    const std::uint32_t turn = Load(board->turn);
    if (now == Stage::kLoading || phase == sandbox::Phase::kLoading) {
        message << " while it was loaded";
    } else if (now == Stage::kUnloading) {
        message << " while it was unloaded";
    } else {
        // The turn's number where the check counts them, else what it was
        // doing.
        const bool inTurn = Load(board->turnsRunning) != 0;
        message << (!inTurn ? " between turns" : turn != 0 ? " in turn " : " in a turn");
        if (inTurn && turn != 0) message.Number(turn, 10);
        if ((!inTurn || turn == 0) && board->phase[0] != '\0')
            message << " (" << board->phase << ")";
    }
    BoundedText(board->fix, sizeof board->fix)
        << "make the system call the message names outside the plug-in, or not at all: a turn "
           "talks to the host through its calls only";
    board->status = static_cast<std::uint32_t>(Status::kFail);
    Store(board->done, 1);
}

void Enter(std::int64_t loadMs) {
    sandbox::Limits limits;
    limits.loadMs = loadMs;
    sandbox::BeforeLoad(kKind, limits, &OnSandboxEnd,
                        state.confinement == Confinement::kMeasures
                            ? sandbox::Besides::kFolderEntries
                            : sandbox::Besides::kNothing);
    state.entered = true;
}

}  // namespace

void ConfineCheck(Confinement confinement, bool off) {
    state = State{!off, confinement, false, false};
    // Nothing is loaded, so no load's clock runs.
    if (state.confined && confinement == Confinement::kReadsFile) Enter(0);
}

void BeforeLoading() {
    stage.store(static_cast<int>(Stage::kLoading));
    if (state.confined && !state.entered) Enter(sandbox::Limits{}.loadMs);
}

void AfterLoading() {
    stage.store(static_cast<int>(Stage::kOther));
    if (!state.confined || state.narrowed) return;
    state.narrowed = true;
    switch (state.confinement) {
        case Confinement::kTurns:
            sandbox::AfterLoad(kKind);
            break;
        case Confinement::kMeasures:
            sandbox::AfterLoad(kKind, sandbox::Besides::kFolderEntries);
            break;
        case Confinement::kLoadsAgain:
        case Confinement::kReadsFile:
            sandbox::Loaded(kKind);
            break;
    }
}

void BeforeUnloading() { stage.store(static_cast<int>(Stage::kUnloading)); }
void AfterUnloading() { stage.store(static_cast<int>(Stage::kOther)); }

}  // namespace torvasin::validate
