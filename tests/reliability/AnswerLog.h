// Logs what a RecordingHost answers to each call, so that a turn can be
// checked with CheckTurnRules whatever the script makes the host say.
#ifndef TORVASIN_TESTS_RELIABILITY_ANSWER_LOG_H
#define TORVASIN_TESTS_RELIABILITY_ANSWER_LOG_H

#include <vector>

#include "HostRules.h"
#include "RecordingHost.h"

namespace torvasin::test {

class AnswerLog {
public:
    // Becomes the host's hook. A hook given here runs first, on every call,
    // and may change the script (to lie, to jump); what the host answers
    // after it is what the log keeps.
    void Attach(RecordingHost& host, RecordingHost::Hook first = {});

    // The host's calls since its last ClearCalls, with their answers and
    // the call that raised, if any. Clears the log.
    TurnRecord Take(const RecordingHost& host);

private:
    RecordingHost::Hook first_;
    std::vector<Answer> answers_;
};

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_RELIABILITY_ANSWER_LOG_H
