// Several threads run turns at the same moment, each on an organism of its
// own. A turn keeps its state in the call; the only thing the threads share
// is the seed, and every draw takes exactly one step of it: the values drawn
// are the first 2N of the sequence, each once, and every thread sees its own
// draws in the order of the sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Draws.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

constexpr std::size_t kThreads = 8;
#if defined(_WIN32)
constexpr std::size_t kTurnsPerThread = 100;
#else
constexpr std::size_t kTurnsPerThread = 500;
#endif

struct Worker {
    RecordingHost host;  // one per thread: the host shares nothing with the others
    std::vector<std::int32_t> drawn;
    std::size_t attacks = 0;
};

// Whether values appear in sequence in this order, not necessarily side by side.
bool InSequenceOrder(const std::vector<std::int32_t>& values,
                     const std::vector<std::int32_t>& sequence) {
    auto next = sequence.begin();
    for (const std::int32_t value : values) {
        next = std::find(next, sequence.end(), value);
        if (next == sequence.end()) return false;
        ++next;
    }
    return true;
}

using ConcurrencyTest = PluginTest;

TEST_F(ConcurrencyTest, SimultaneousTurnsDrawEachValueOnce) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (std::size_t w = 0; w < kThreads; ++w) {
        auto worker = std::make_unique<Worker>();
        RecordingHost& host = worker->host;
        host.moves = MoveMode::kIgnore;  // every turn alike, and every one wanders
        host.name = std::string(100 + w, 'o');
        host.SetOccupant(-1, 0, *host.name);
        host.SetOccupant(1, 1, std::string(200 + w, 'f'));  // foreign, a heap copy
        workers.push_back(std::move(worker));
    }

    // Every thread starts its turns once all are running. A spin on a counter
    // rather than std::latch, whose wait in the mingw runtime was seen to
    // sleep for good under Wine on a loaded machine.
    std::atomic<std::size_t> waiting{kThreads};
    std::vector<std::thread> threads;
    for (const auto& worker : workers) {
        threads.emplace_back([this, &waiting, &worker] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0) std::this_thread::yield();
            for (std::size_t turn = 0; turn < kTurnsPerThread; ++turn) {
                worker->host.ClearCalls();
                run_(worker->host.Organism());
                const Trace& calls = worker->host.Calls();
                const std::vector<std::int32_t> values = WanderValues(calls);
                worker->drawn.insert(worker->drawn.end(), values.begin(), values.end());
                worker->attacks += Count(calls, kSlotAttack);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::size_t turns = kThreads * kTurnsPerThread;
    const std::vector<std::int32_t> sequence = DrawSequence(2 * turns);
    std::vector<std::int32_t> all;
    for (std::size_t w = 0; w < kThreads; ++w) {
        const Worker& worker = *workers[w];
        EXPECT_EQ(worker.host.References(), 1) << "thread " << w;
        EXPECT_TRUE(worker.host.UnexpectedSlots().empty()) << "thread " << w;
        EXPECT_EQ(worker.attacks, kTurnsPerThread) << "thread " << w;
        EXPECT_EQ(worker.drawn.size(), 2 * kTurnsPerThread) << "thread " << w;
        EXPECT_TRUE(InSequenceOrder(worker.drawn, sequence)) << "thread " << w;
        all.insert(all.end(), worker.drawn.begin(), worker.drawn.end());
    }
    std::vector<std::int32_t> expected = sequence;
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(all == expected) << "the values drawn are not the first " << 2 * turns
                                 << " of the sequence, each once";
    std::cout << "[ figures  ] concurrency: " << kThreads << " threads, " << turns << " turns, "
              << all.size() << " draws\n";
}

}  // namespace
}  // namespace torvasin::test
