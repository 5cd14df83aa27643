// A long run of turns against a host that answers at random: gauges and
// levels with garbage above the byte, names of every kind, memory cells that
// lie on some turns, steps dropped or jumping, and a failure somewhere in
// one turn out of eight. The host keeps no trace, so that the memory the
// process holds can be measured before and after: it must stay flat.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>

#include "Draws.h"
#include "HeapUsage.h"
#include "HostCall.h"
#include "PluginTest.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace torvasin::test {
namespace {

#if defined(_WIN32)
constexpr std::size_t kTurns = 200'000;
#else
constexpr std::size_t kTurns = 1'000'000;
#endif
constexpr std::size_t kWarmUpTurns = kTurns / 100;
// Under a sanitizer the resident set holds freed blocks in quarantine and
// shadow memory; the heap count is exact either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSetIsOurs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSetIsOurs = false;
#else
constexpr bool kResidentSetIsOurs = true;
#endif
#else
constexpr bool kResidentSetIsOurs = true;
#endif
// A leak of one name copy per turn, or per failed turn, would be thousands
// of times beyond this. The Windows process heap also serves the system's own
// bookkeeping, which may keep a block or two after an exception.
#if defined(_WIN32)
constexpr std::int64_t kFlatHeapBytes = 4096;
#else
constexpr std::int64_t kFlatHeapBytes = 64;
#endif
constexpr std::uint32_t kSoakFailureCode = 0xE0500A4Bu;

// Names the host hands out, chosen at random for every call. The long ones
// are built before the measurement starts.
const std::string& HundredBytes() {
    static const std::string name(100, 'h');
    return name;
}
const std::string& LongName() {
    static const std::string name(5000, 'L');
    return name;
}
const char kEmbeddedZero[] = "Tor\0vasin";

class SoakHost : public host::Table<SoakHost> {
public:
    explicit SoakHost(std::uint64_t seed) : state_(seed) {}

    IOrganism* Organism() { return Interface(); }

    // Scripts the next turn.
    void NewTurn(std::size_t turn) {
        turn_ = turn;
        calls_ = 0;
        violations_ = 0;
        addRefs_ = 0;
        releases_ = 0;
        raised_ = false;
        const std::uint32_t shape = Random();
        lies_ = (shape & 7u) == 0;
        moves_ = static_cast<int>((shape >> 3) & 3u);  // 0 at once, 1 dropped, 2-3 jumping
        failAt_ = ((shape >> 5) & 7u) == 0 ? Random() % 320 : SIZE_MAX;
        levelMask_ = (shape >> 8) & 1u ? 0x07u : 0xFFu;
        if ((shape >> 9) & 1u) mark_ = static_cast<std::int32_t>(Random() & 1u);
        if ((shape >> 10 & 15u) == 0) {  // now and then, the edge of the grid
            x_ = (shape >> 14) & 1u ? INT32_MAX : INT32_MIN;
            y_ = (shape >> 15) & 1u ? INT32_MAX : INT32_MIN;
        }
    }

    // Checks the turn that just ended; false when a rule was broken.
    bool TurnKept(const Outcome& outcome) {
        const bool failedAtAddRef = raised_ && failAt_ == 0;
        bool kept = violations_ == 0 && references_ == 0 && addRefs_ == 1 &&
                    releases_ == (failedAtAddRef ? 0u : 1u) && outcome.failed == raised_;
        if (raised_) {
            kept = kept && outcome.failure == host::Failure{kSoakFailureCode, {turn_, failAt_}};
#if !defined(_WIN32)
            kept = kept && outcome.exception == raisedException_;
#endif
        }
        raisedException_ = nullptr;
        if (raised_) ++failures_;
        return kept;
    }

    std::size_t Failures() const { return failures_; }
    std::size_t Draws() const { return draws_.Served(); }

    // --- The slots the table serves. Every call passes Enter first: rules
    // of order, the random fallback against the sequence, and the failure
    // of this turn (Release gives its reference back before it raises).
    void Enter(const host::Call& call) {
        Check(call.slot, call.a, call.b);
        ++calls_;
        if (call.slot != kSlotRelease) RaiseIfDue();
    }
    void Unexpected(int) { ++violations_; }
    std::uint32_t AddRef() { return static_cast<std::uint32_t>(++references_); }
    std::uint32_t Release() {
        --references_;
        RaiseIfDue();
        return static_cast<std::uint32_t>(references_);
    }
    std::uint32_t GaugeA() { return Byte(); }
    std::uint32_t GaugeB() { return Byte(); }
    std::uint32_t GaugeC() { return Byte(); }
    std::int32_t GetX() { return x_; }
    std::int32_t GetY() { return y_; }
    const char* GetName() { return Name(true); }
    std::int32_t GetMark() { return mark_; }
    std::uint32_t GetMemory(std::int32_t cell) {
        return lies_ ? Random() : static_cast<std::uint32_t>(Cell(cell));
    }
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void Move(std::int32_t direction, std::int32_t steps) { Step(direction, steps); }
    void GatedAction() {}
    void Attack() {}
    std::uint32_t GetCellLevel(std::int32_t, std::int32_t) { return Byte(levelMask_); }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return Name(false); }
    void SetMemory(std::int32_t cell, std::int32_t value) { Cell(cell) = value; }
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t mark) { mark_ = mark; }

private:
    std::uint32_t Random() {  // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }

    void Check(int slot, std::int32_t a, std::int32_t b) {
        if (raised_ && slot != kSlotRelease) ++violations_;  // a call after the failure
        const bool randomX =
            slot == kSlotSetMemory && a == 7 && lastSlot_ == kSlotGetMemory && lastArgument_ == 10;
        const bool randomY = slot == kSlotSetMemory && a == 8 && randomXJustBefore_;
        if ((randomX || randomY) && b != draws_.Next()) ++violations_;
        randomXJustBefore_ = randomX;
        lastSlot_ = slot;
        lastArgument_ = a;
        if (slot == kSlotAddRef) ++addRefs_;
        if (slot == kSlotRelease) ++releases_;
    }

    void RaiseIfDue() {
        if (calls_ - 1 != failAt_) return;
        raised_ = true;
        host::Raise({kSoakFailureCode, {turn_, failAt_}}, &raisedException_);
    }

    // A byte in the low 8 bits, garbage above it.
    std::uint32_t Byte(std::uint32_t mask = 0xFFu) {
        return (Random() & ~0xFFu) | (Random() & mask);
    }

    const char* Name(bool own) {
        const std::uint32_t pick = Random() % (own ? 5u : 11u);
        switch (pick) {
            case 0:
                return "Torvasin";
            case 1:
                return HundredBytes().c_str();
            case 2:
                return LongName().c_str();
            case 3:
                return nullptr;
            case 4:
                return "";
            case 5:
                return "torvasin";
            case 6:
                return "Torvasi";
            case 7:
                return "Torvasin\xe9";
            case 8:
                return kEmbeddedZero;
            case 9:
                return nullptr;
            default:
                return "Gorm";
        }
    }

    std::int32_t& Cell(std::int32_t index) {
        return cells_[static_cast<std::uint32_t>(index) % cells_.size()];
    }

    void Step(std::int32_t direction, std::int32_t steps) {
        if (direction < 0 || direction > 3 || steps != 1) ++violations_;
        if (moves_ == 1) return;
        const std::int32_t length =
            moves_ == 0 ? 1 : static_cast<std::int32_t>(Random() % 7u) - 3;  // may go back
        const std::int32_t sign = direction == kOrgRaiseX || direction == kOrgRaiseY ? 1 : -1;
        std::int32_t& axis = direction == kOrgRaiseX || direction == kOrgLowerX ? x_ : y_;
        axis = Wrapped(axis, sign * length);
    }

    std::uint64_t state_;
    DrawModel draws_;
    std::array<std::int32_t, 16> cells_{};
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t mark_ = 0;
    std::int32_t references_ = 0;
    bool lies_ = false;
    int moves_ = 0;
    std::uint32_t levelMask_ = 0xFF;
    std::size_t turn_ = 0;
    std::size_t calls_ = 0;
    std::size_t failAt_ = SIZE_MAX;
    std::size_t addRefs_ = 0;
    std::size_t releases_ = 0;
    bool raised_ = false;
    std::exception_ptr raisedException_;
    std::size_t failures_ = 0;
    std::size_t violations_ = 0;
    int lastSlot_ = -1;
    std::int32_t lastArgument_ = 0;
    bool randomXJustBefore_ = false;
};

// Resident memory of the process, where the system tells it.
std::int64_t ResidentBytes() {
#if defined(_WIN32)
    return -1;
#else
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
#endif
}

using SoakTest = PluginTest;

TEST_F(SoakTest, MemoryStaysFlatOverManyTurns) {
    HundredBytes();
    LongName();
    SoakHost host(0x7041C5EEDull);
    std::size_t broken = 0;
    std::int64_t heapBefore = 0;
    std::int64_t residentBefore = 0;
    for (std::size_t turn = 0; turn < kTurns; ++turn) {
        if (turn == kWarmUpTurns) {
            heapBefore = LiveHeapBytes();
            residentBefore = ResidentBytes();
        }
        host.NewTurn(turn);
        const Outcome outcome = CallOrgRun(run_, host.Organism());
        if (!host.TurnKept(outcome) && broken++ == 0) {
            ADD_FAILURE() << "turn " << turn << " broke a rule or lost its failure";
        }
    }
    const std::int64_t heapAfter = LiveHeapBytes();
    const std::int64_t residentAfter = ResidentBytes();
    EXPECT_EQ(broken, 0u) << "turns that broke a rule";
    EXPECT_LE(heapAfter - heapBefore, kFlatHeapBytes) << "heap bytes grew over the soak";
    if (kResidentSetIsOurs && residentBefore > 0) {
        // The resident set also holds what the allocator keeps for reuse.
        EXPECT_LE(residentAfter - residentBefore, std::int64_t{4} << 20)
            << "resident memory grew over the soak";
    }
    EXPECT_GT(host.Failures(), kTurns / 20) << "the soak must raise failures";
    EXPECT_GT(host.Draws(), kTurns / 20) << "the soak must wander";
    std::cout << "[ figures  ] soak: " << kTurns << " turns (" << host.Failures() << " failed, "
              << host.Draws() << " draws checked), heap bytes " << heapBefore << " -> " << heapAfter
              << ", resident bytes " << residentBefore << " -> " << residentAfter
              << " (measured after " << kWarmUpTurns << " turns)\n";
}

}  // namespace
}  // namespace torvasin::test
