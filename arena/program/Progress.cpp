/*
 * Draws and wipes a single status line on a terminal. Show and ShowFinished record the percentage
 * in shown_, and Clear sets it back to -1, so clearing again before each write costs only a
 * comparison.
 */
#include "program/Progress.h"

#include "adapter/ProgramName.h"

namespace torvasin::arena {

namespace {
constexpr std::chrono::milliseconds kRedrawn{250};
}

void Progress::Show(std::int64_t run, std::int64_t tick) {
    if (terminal_ == nullptr) return;
    // Earlier runs count whole: in 4 runs of 200 ticks, run 2 at tick 100 gives 300 * 100 / 800 =
    // 37, rounded down.
    const std::int64_t percent = ((run - 1) * ticks_ + tick) * 100 / (ticks_ * runs_);
    if (run == shownRun_ && tick == shownTick_ && shown_ >= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (percent == shown_ && now - drawn_ < kRedrawn) return;
    out_.flush();  // what was written before the line comes before it
    shown_ = percent;
    shownRun_ = run;
    shownTick_ = tick;
    drawn_ = now;
    *terminal_ << "\r" << kProgram << ": ";
    if (runs_ > 1) *terminal_ << "run " << run << " of " << runs_ << ", ";
    *terminal_ << "tick " << tick << " of " << ticks_ << " (" << percent << "%)" << std::flush;
}

void Progress::ShowFinished(std::int64_t finished) {
    if (terminal_ == nullptr) return;
    out_.flush();  // what was written before the line comes before it
    shown_ = finished * 100 / runs_;
    *terminal_ << "\r\033[K" << kProgram << ": " << finished << " of " << runs_
               << " runs finished (" << shown_ << "%)" << std::flush;
}

void Progress::Clear() {
    // Covers a null terminal_ too, as shown_ then stays at -1.
    if (shown_ < 0) return;
    shown_ = -1;
    *terminal_ << "\r\033[K" << std::flush;
}

}  // namespace torvasin::arena
