// The validator's host organism: an IOrganism of 40 slots (and 24 more past
// the end, to catch a call beyond the table) that takes every argument word
// raw, answers from an Answers source, and watches the rules a host relies
// on: the object each call is made on, the slots called, the references,
// calls after the turn or after a failure, the thread, the direction flag.
// A broken rule is recorded as a Violation and the turn goes on; each check
// reports the rules of its own.
#ifndef TORVASIN_VALIDATE_PROBE_H
#define TORVASIN_VALIDATE_PROBE_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallOrgRun.h"
#include "Calls.h"
#include "GuardedText.h"
#include "OrgInterface.h"

namespace torvasin::validate {

struct Board;

enum class Rule {
    kThis,          // the call's this is not the organism passed
    kSlots,         // a slot the host does not serve: QueryInterface, a placeholder, 40 on
    kReferences,    // AddRef and Release unbalanced at the return
    kLateCall,      // a call on an organism whose turn has ended
    kThread,        // a call on an organism from another thread than its turn's
    kAfterFailure,  // a call other than Release after the host's failure
    kDirection,     // the direction flag set at a host call
    kAfterRelease,  // a call after the Release that gave the turn's reference back
    kMxcsr,         // the SSE control and status register changed at the return
};
inline constexpr int kRules = 9;

// The check whose rule it is, and the first thing to try when it is broken.
const char* RuleCheck(Rule rule);
const char* RuleFix(Rule rule);

struct Violation {
    Rule rule;
    std::string message;
    std::uint32_t turn = 0;  // the board's turn and seed when it was broken
    std::uint64_t seed = 0;
};

// The answers a host gives; every argument word as the plug-in passed it.
class Answers {
public:
    virtual ~Answers() = default;
    // Number results (byte slots: the whole word, garbage above the byte
    // included); also AddRef and Release.
    virtual std::uint32_t Number(int slot, const std::int32_t (&args)[3]) = 0;
    // Text results: nullopt for null.
    virtual std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) = 0;
    // Actions (Move, SetMemory, ...): what the host does with them.
    virtual void Act(int slot, const std::int32_t (&args)[3]) { (void)slot, (void)args; }
};

// Which call raises the host's failure.
struct FailurePlan {
    int slot = -1;          // this slot's...
    std::uint32_t nth = 0;  // ...nth call (0 = the first) in the turn; -1 slot: every call
    bool everyCall = false;
};

inline constexpr std::uint32_t kFailureCode = 0xE0DE7A11u;

class Probe {
public:
    // A probe lives as long as the process: a plug-in that keeps its pointer
    // calls into memory that is still the probe, and is reported.
    static Probe& Make(Answers& answers);

    IOrganism* Interface() { return reinterpret_cast<IOrganism*>(&object_); }

    Answers* answers = nullptr;
    bool record = false;  // keep the calls of each turn in trace
    host::Trace trace;    // this turn's calls, when record is set
    // Put each text in read-only pages made unreadable at the next call, with
    // an unreadable page right after its terminating zero.
    bool guardTexts = false;
    std::optional<FailurePlan> failure;

    // One turn: OrgRun called as a host does, with the probe's rules
    // watched. The outcome is the host kit's.
    host::Outcome Turn(OrgRunFn run);

    // What happened in the last turn.
    std::int64_t references = 0;  // AddRef minus Release
    std::uint32_t calls = 0;
    bool raised = false;  // the failure was raised
    std::uint32_t addRefs = 0;
    std::uint32_t releases = 0;
    bool released = false;  // the Release that balanced the turn's AddRefs was made

    // Entry from the table; public for the table's functions alone.
    std::uintptr_t Serve(int slot, const std::int32_t (&args)[3], bool directionSet);
    bool InTurn() const { return inTurn_; }
    std::thread::id TurnThread() const { return turnThread_; }

private:
    explicit Probe(Answers& a);
    const char* TextAnswer(int slot, const std::optional<std::string>& text);
    void RetireText();

    struct Object {
        const void* table;
        Probe* probe;
    };
    Object object_;
    bool inTurn_ = false;
    std::thread::id turnThread_;
    std::uint32_t turnNumber_ = 0;
    std::uint32_t slotCalls_[64] = {};
    std::string plainText_;  // the last text answer, scribbled over at the next call
    // The answers before it, scribbled and kept a while: a plug-in that reads
    // one late reads garbage, not freed memory.
    std::string oldTexts_[4];
    unsigned oldText_ = 0;
    GuardedText guarded_;  // the last text answer, when guardTexts is set
};

// OrgRun called as a host does, outside any probe's turn (with a null
// organism, say); on i386 through the thunk, as every turn.
host::Outcome CallPlugin(OrgRunFn run, IOrganism* organism);

// The rules broken so far in this process, in order; the first few of each
// rule are kept.
std::vector<Violation> Violations();
std::optional<Violation> FirstViolation(Rule rule);
void ClearViolations();
void Violate(Rule rule, const std::string& message);

// The board calls are written to (the child's); null: none.
void UseBoard(Board* board);
Board* CurrentBoard();
// A turn's progress on the board: its number and seed.
void BoardTurn(std::uint32_t turn, std::uint64_t seed);
void BoardPhase(const std::string& phase);
// Progress made without a call, by a check that waits.
void BoardBeat();

#if defined(__i386__)
// The state of the machine around one OrgRun on i386, as the thunk that
// calls it sets and finds it.
struct AbiFrame {
    std::uint32_t inEbx, inEsi, inEdi, inEbp;
    std::uint32_t outEbx, outEsi, outEdi, outEbp;
    std::uint32_t espBefore, espAfter, eflagsAfter;
    std::uint32_t cwBefore, cwAfter, swBefore, swAfter;
    std::uint32_t unused;
    std::uint32_t chainBefore, chainAfter;
    std::uint32_t align;  // esp modulo 16 before the argument is pushed
    std::uint32_t savedEsp, savedUser;
    std::uint32_t environment[7];  // fnstenv after the call: control, status, tags, ...
};
// The frame of this thread's next calls of OrgRun; each call fills it.
AbiFrame& ThreadAbiFrame();
#endif

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_PROBE_H
