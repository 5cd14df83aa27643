/*
 * Records what a host answers to each call of a turn, next to the calls the host itself records.
 * Attach installs a hook that works out the answer from the host's state at that moment, and Take
 * joins answers and calls by index into one TurnRecord. Attach comes before the turn and Take
 * after it. The hook holds a pointer to the log, so the log must outlive its use.
 */
#include "AnswerLog.h"

#include <cstring>
#include <utility>

namespace torvasin::test {
namespace {

// The name up to its first zero byte; null gives the empty name.
std::string AsCopied(const std::optional<std::string>& text) {
    return text ? std::string(text->c_str(), std::strlen(text->c_str())) : std::string();
}

// A slot not listed here leaves the default Answer.
Answer Answered(const RecordingHost& host, const Call& call) {
    Answer answer;
    switch (call.slot) {
        case kSlotGaugeA:
            answer.value = host.gaugeA;
            break;
        case kSlotGaugeB:
            answer.value = host.gaugeB;
            break;
        case kSlotGaugeC:
            answer.value = host.gaugeC;
            break;
        case kSlotGetX:
            answer.value = host.x;
            break;
        case kSlotGetY:
            answer.value = host.y;
            break;
        case kSlotGetMark:
            answer.value = host.mark;
            break;
        case kSlotGetMemory: {
            const auto found = host.memory.find(call.a);
            answer.value = found == host.memory.end() ? 0 : found->second;
            break;
        }
        case kSlotGetCellLevel: {
            const auto found = host.levels.find({Wrapped(host.x, call.a), Wrapped(host.y, call.b)});
            answer.value = found == host.levels.end() ? host.defaultLevel : found->second;
            break;
        }
        case kSlotGetName:
            answer.name = AsCopied(host.name);
            break;
        case kSlotGetCellOccupant: {
            const auto found =
                host.occupants.find({Wrapped(host.x, call.a), Wrapped(host.y, call.b)});
            if (found != host.occupants.end()) answer.name = AsCopied(found->second);
            break;
        }
        default:
            break;
    }
    return answer;
}

}  // namespace

void AnswerLog::Attach(RecordingHost& host, RecordingHost::Hook first) {
    first_ = std::move(first);
    answers_.clear();
    host.onCall = [this](RecordingHost& self, const Call& call, std::size_t index) {
        // The caller's hook runs first, so the answer reflects whatever it changes in the host. If
        // it throws, no answer is stored for this call.
        if (first_) first_(self, call, index);
        if (answers_.size() <= index) answers_.resize(index + 1);
        answers_[index] = Answered(self, call);
    };
}

TurnRecord AnswerLog::Take(const RecordingHost& host) {
    TurnRecord turn;
    turn.calls = host.Calls();
    // Gives every call an answer, a default one where the hook stored none.
    answers_.resize(turn.calls.size());
    turn.answers = std::move(answers_);
    answers_.clear();
    // A failure index that was set but not reached in this turn is not reported.
    if (host.Raised() && host.failAt && *host.failAt < turn.calls.size()) {
        turn.failedAt = host.failAt;
    }
    return turn;
}

}  // namespace torvasin::test
