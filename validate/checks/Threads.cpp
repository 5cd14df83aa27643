// Turns of several organisms on several threads at once.
#include <memory>
#include <thread>
#include <vector>

#include "checks/Common.h"

namespace torvasin::validate {
namespace {

// Gives each thread its own world and probe, so that the threads share the loaded plug-in but no
// organism.
Verdict ThreadsConcurrent(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.problem) return *loaded.problem;
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<Probe*> probes;
    for (int i = 0; i < kThreads; ++i) {
        // Each world is held by pointer, so its address stays the same when the vector grows and
        // the probe's reference to it stays good.
        worlds.push_back(std::make_unique<World>(static_cast<std::uint32_t>(i)));
        probes.push_back(&Probe::Make(*worlds.back()));
    }
    // Sized before any thread starts: each thread writes its own element only, and needs no lock.
    std::vector<std::optional<Verdict>> problems(kThreads);
    std::vector<std::thread> threads;
    BoardPhase("concurrent turns on 8 threads");
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, since the loop changes i while the threads run.
        threads.emplace_back([&, i] {
            for (std::uint32_t t = 0; t < 300 && !problems[i]; ++t) {
                worlds[i]->turn = t;
                const host::Outcome outcome = probes[i]->Turn(loaded.run);
                problems[i] = Unexpected(
                    outcome, *probes[i],
                    "in concurrent " + TurnText(t + 1) + " of thread " + std::to_string(i + 1));
            }
        });
    }
    // All threads are joined before problems is read and before loaded goes out of scope.
    for (std::thread& thread : threads) thread.join();
    for (const auto& problem : problems) {
        if (problem) return *problem;
    }
    if (const auto v = FirstViolation(Rule::kThread)) {
        return Fail(v->message + ", with turns of 8 organisms on 8 threads at once");
    }
    return Pass();
}

const Check kChecks[] = {
    {"threads.concurrent", 5, "turns of 8 organisms on 8 threads at once",
     "hosts that run turns in parallel",
     "keep no state in globals; a turn's state lives in the call", ThreadsConcurrent},
};

}  // namespace

std::span<const Check> ThreadsChecks() { return kChecks; }

}  // namespace torvasin::validate
