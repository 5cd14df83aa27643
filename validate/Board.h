// What a check's process tells the validator: a small file that both map.
// The child writes its progress (the turn, its seed, the last calls) as it
// goes and its verdict before it ends; the parent reads it while the child
// runs, to see a hang, and after the child has gone. A verdict once written
// stands, whatever becomes of the process afterwards.
#ifndef TORVASIN_VALIDATE_BOARD_H
#define TORVASIN_VALIDATE_BOARD_H

#include <atomic>
#include <cstdint>
#include <string>

namespace torvasin::validate {

enum class Status : std::uint32_t { kPass, kWarn, kFail, kCrash, kSkip };
const char* StatusName(Status status);  // "PASS", ...

// Plain words, read and written atomically through Load and Store (the
// board is memory of two processes, mapped: no object of either's).
struct Board {
    static constexpr std::size_t kCalls = 16;
    static constexpr std::uint32_t kMagic = 0x54564232;  // "TVB2"

    std::uint32_t magic;
    std::uint32_t done;  // 1 once the verdict is complete
    std::uint32_t status;
    char message[2048];
    char info[512];
    char fix[256];  // the first thing to try for this fault; empty: the check's own
    // The rules seen broken in the check's turns, a bit for each (Probe.h),
    // and whether they alone failed it: another check of the run whose own
    // rule that is may report it instead.
    std::uint32_t rules;
    std::uint32_t rulesOnly;
    // The turns of OrgRun running now (nested ones count), and the calls
    // since the outermost began: a crash outside a turn has no last calls.
    std::uint32_t turnsRunning;
    std::uint32_t turnCalls;
    // Progress of a check that waits (for the clock, say) and makes no call.
    std::uint32_t beats;
    // Progress: the turn running (0 when none), when it started (ms of the
    // system's steady clock), its seed, and every call made.
    std::uint32_t turn;
    std::uint32_t turnStartMs;
    std::uint32_t seedLow;
    std::uint32_t seedHigh;
    std::uint32_t calls;
    std::uint32_t last[kCalls][4];  // slot, a, b, c of the latest calls, as words
    char phase[160];                // what the check was doing
};

inline std::uint32_t Load(const std::uint32_t& word) {
    return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load();
}
inline void Store(std::uint32_t& word, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(word).store(value);
}

// The system's steady clock in milliseconds, the same in every process.
std::uint32_t SteadyMs();

// A board in a file, mapped; the file is created (zeroed) by Create.
class MappedBoard {
public:
    // Throws std::runtime_error with the system's reason.
    static MappedBoard Create(const std::string& path);
    static MappedBoard Open(const std::string& path);
    MappedBoard(MappedBoard&& other) noexcept;
    MappedBoard& operator=(MappedBoard&&) = delete;
    ~MappedBoard();

    Board* operator->() const { return board_; }
    Board& operator*() const { return *board_; }

private:
    MappedBoard() = default;
    Board* board_ = nullptr;
    void* handle_ = nullptr;
};

// The calls on the board, latest last, as "GetX(), Move(3, 1), ...", of the
// latest turn alone.
std::string LastCalls(const Board& board, std::size_t count);

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_BOARD_H
