// Fuzzing: turns of seeded random answers, and --reproduce, which plays one
// again with every call printed.
#include <cstdio>

#include "Child.h"
#include "Slots.h"
#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Depends on the run's seed and the turn's index alone, so a turn's answers never hinge on how the
// turns before it went. The multiplier is odd, so two turns of one run never hand Mix the same
// value: turn 0 gives seed ^ 0xD1B54A32D192ED03, turn 1 gives seed ^ 0xA36A9465A325DA06, the
// product taken modulo 2^64.
std::uint64_t TurnSeed(std::uint64_t seed, std::uint32_t turn) {
    return Mix(seed ^ (0xD1B54A32D192ED03ull * (turn + 1)));
}

Verdict Fuzz(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    const std::uint32_t turns = options.FuzzTurns();
    for (std::uint32_t t = 0; t < turns; ++t) {
        const std::uint64_t seed = TurnSeed(options.seed, t);
        RandomAnswers answers(seed);
        Probe& probe = Probe::Make(answers);
        // Told before the turn runs, since nothing after probe.Turn is reached if the plug-in
        // never returns.
        BoardTurn(t + 1, seed);
        const host::Outcome outcome = probe.Turn(loaded.run);
        if (auto problem =
                Unexpected(outcome, probe, "in " + TurnText(t + 1) + " of random answers")) {
            // This is the turn's own seed, not options.seed: Reproduce gives it straight to
            // RandomAnswers, without TurnSeed.
            problem->message += "; replay it with --reproduce " + Hex(seed);
            return *problem;
        }
    }
    BoardTurn(0, 0);
    return Pass(std::to_string(turns) + " turns");
}

// Prints each call and its answer as it is made.
class Printing : public Answers {
public:
    explicit Printing(Answers& inner) : inner_(inner) {}
    std::uint32_t Number(int slot, const std::int32_t (&args)[3]) override {
        const std::uint32_t word = inner_.Number(slot, args);
        Print(slot, args, host::Describe(slot, host::Answer{word, std::nullopt}));
        return word;
    }
    std::optional<std::string> Text(int slot, const std::int32_t (&args)[3]) override {
        auto text = inner_.Text(slot, args);
        Print(slot, args, host::Describe(slot, text ? host::Answer{0, *text} : host::Answer{}));
        return text;
    }
    void Act(int slot, const std::int32_t (&args)[3]) override {
        // Printed before it is passed on, as there is no answer to wait for; Number and Text must
        // ask inner_ first.
        Print(slot, args, "");
        inner_.Act(slot, args);
    }

private:
    void Print(int slot, const std::int32_t (&args)[3], const std::string& answer) {
        host::Call call{slot, args[0], args[1], args[2]};
        for (int i = 0; i < 3; ++i) {
            // Only the printed copy is cut to its low byte, so -1 in a byte argument shows as 255;
            // inner_ still gets the argument whole.
            if (host::IsByteArgument(slot, i)) (i == 0 ? call.a : i == 1 ? call.b : call.c) &= 0xFF;
        }
        std::printf("  [%u] %s%s%s\n", count_++, host::Describe(call).c_str(),
                    answer.empty() ? "" : " ", answer.c_str());
        // Flushed at each call, so that the calls leading up to a crash are already out when the
        // process ends.
        std::fflush(stdout);
    }
    Answers& inner_;
    unsigned count_ = 0;
};

const Check kChecks[] = {
    {"fuzz.answers", 5,
     "seeded random answers for --turns turns: no crash, hang or stray exception",
     "a host's world may answer anything",
     "replay the turn with --reproduce SEED and read its calls", Fuzz},
};

}  // namespace

std::span<const Check> FuzzChecks() { return kChecks; }

// Returns 2 when the plug-in cannot be loaded, 1 when the turn ends in a problem, and 0 when it
// returns; broken rules are printed but leave the result at 0.
int Reproduce(const Options& options, std::uint64_t seed) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) {
        std::fprintf(stderr, "torvasin-validate: %s\n", loaded.problem->message.c_str());
        return 2;
    }
    InstallFaultHandlers();
    RandomAnswers random(seed);
    // Passes the answers through unchanged, so the plug-in is told what Fuzz told it for this
    // seed.
    Printing printing(random);
    Probe& probe = Probe::Make(printing);
    std::printf("turn of seed %s, the plug-in freshly loaded:\n", Hex(seed).c_str());
    std::fflush(stdout);
    const host::Outcome outcome = probe.Turn(loaded.run);
    if (auto problem = Unexpected(outcome, probe, "in the turn")) {
        std::printf("%s %s\n", StatusName(problem->status), problem->message.c_str());
        return 1;
    }
    for (const Violation& v : Violations()) std::printf("rule broken: %s\n", v.message.c_str());
    std::printf("the turn returned after %u calls\n", probe.calls);
    return 0;
}

}  // namespace torvasin::validate
