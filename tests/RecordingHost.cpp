/*
 * Answers calls from a script and records them. Enter logs a call, runs the hook and raises a due
 * failure; Leave then files the answer under the index that Enter set, so the two must bracket
 * each served call. Calls and answers grow together, which lets one index serve both lists and
 * also pick the call that fails. Cells are looked up by wrapped absolute position, so a step
 * changes what the same offset reads next.
 */
#include "RecordingHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace torvasin::test {

// Adds as unsigned because signed overflow is undefined; the sum wraps, so INT32_MAX plus 1 gives
// INT32_MIN.
std::int32_t Wrapped(std::int32_t base, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(delta));
}

void RecordingHost::SetLevel(std::int32_t dx, std::int32_t dy, std::uint8_t level) {
    levels[{Wrapped(x, dx), Wrapped(y, dy)}] = level;
}

void RecordingHost::SetOccupant(std::int32_t dx, std::int32_t dy,
                                std::optional<std::string> occupant) {
    // The key is fixed when the entry is set, so occupantsByOffset must hold the same value here
    // as when GetCellOccupant looks the cell up.
    const Cell cell = occupantsByOffset ? Cell{dx, dy} : Cell{Wrapped(x, dx), Wrapped(y, dy)};
    occupants[cell] = std::move(occupant);
}

// Every call is recorded, then the hook runs, then the call raises when it
// is due; Release gives its reference back and applies held steps first.
void RecordingHost::Enter(const Call& call) {
    PoisonReturnedName();
    calls_.push_back(call);
    // An empty answer holds the call's place, so the lists stay aligned even when the call raises
    // and never reaches Leave.
    answers_.emplace_back();
    current_ = calls_.size() - 1;
    if (onCall) onCall(*this, call, current_);
    // Release raises from its own body, after the count has dropped and held steps are applied, so
    // even a raising Release gives up its reference.
    if (call.slot != kSlotRelease) RaiseIfDue();
}

void RecordingHost::Leave(const Call&, std::uint32_t word, const char* text) {
    if (recordAnswers) answers_[current_] = Answer::Of(word, text);
}

void RecordingHost::Unexpected(int slot) {
    PoisonReturnedName();
    calls_.push_back({slot});
    answers_.emplace_back();
    unexpected_.push_back(slot);
    ADD_FAILURE() << "unexpected call of " << host::SlotName(slot) << " (slot " << slot << ")";
}

std::uint32_t RecordingHost::AddRef() {
    ++references_;
    return addRefAnswer.value_or(static_cast<std::uint32_t>(references_));
}

std::uint32_t RecordingHost::Release() {
    --references_;
    ApplyPendingMoves();
    RaiseIfDue();
    return releaseAnswer.value_or(static_cast<std::uint32_t>(references_));
}

std::int32_t RecordingHost::GetMemory(std::int32_t index) {
    if (const auto pinned = pinnedMemory.find(index); pinned != pinnedMemory.end()) {
        return pinned->second;
    }
    const auto found = memory.find(index);
    return found == memory.end() ? 0 : found->second;
}

void RecordingHost::Move(std::int32_t direction, std::int32_t) { Step(direction); }

std::uint32_t RecordingHost::GetCellLevel(std::int32_t dx, std::int32_t dy) {
    const auto found = levels.find({Wrapped(x, dx), Wrapped(y, dy)});
    return ByteAnswer(found == levels.end() ? defaultLevel : found->second);
}

const char* RecordingHost::GetCellOccupant(std::int32_t dx, std::int32_t dy) {
    const Cell cell = occupantsByOffset ? Cell{dx, dy} : Cell{Wrapped(x, dx), Wrapped(y, dy)};
    const auto found = occupants.find(cell);
    return found == occupants.end() ? nullptr : NameAnswer(found->second);
}

void RecordingHost::RaiseIfDue() {
    if (!failAt || *failAt != current_) return;
    // The failure is noted before it is raised, so that a filter running during the raise can
    // compare against it. Call 3 on slot 2 carries the parameters 0x5EED0003 and 2.
    raised_ = true;
    raisedFailure_ = {failureCode,
                      {0x5EED0000u + current_, static_cast<std::uintptr_t>(calls_[current_].slot)}};
    host::Raise(raisedFailure_, &raisedException_);
}

// With value 5, call 0 answers 0x105 and call 1 answers 0x9E377905, so a caller that reads more
// than the low byte gets a wrong number.
std::uint32_t RecordingHost::ByteAnswer(std::uint8_t value) const {
    // Nonzero garbage above the byte, different from call to call.
    const auto garbage = static_cast<std::uint32_t>((current_ * 0x9E3779B1u) | 0x100u) & ~0xFFu;
    return garbage | value;
}

const char* RecordingHost::NameAnswer(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    if (placeName) return placeName(*text);
    returnedName_.assign(text->begin(), text->end());
    returnedName_.push_back('\0');
    returnedNameLive_ = true;
    return returnedName_.data();
}

void RecordingHost::PoisonReturnedName() {
    if (!returnedNameLive_) return;
    // The final zero is kept: a late reader of "Torvasin" finds eight '#' characters and still
    // stops inside the buffer.
    std::memset(returnedName_.data(), '#', returnedName_.size() - 1);
    returnedNameLive_ = false;
}

void RecordingHost::Step(std::int32_t direction) {
    if (moves == MoveMode::kIgnore) return;
    if (moves == MoveMode::kLater) {
        pendingMoves_.push_back(direction);
        return;
    }
    switch (direction) {
        case kOrgLowerY:
            y = Wrapped(y, -1);
            break;
        case kOrgLowerX:
            x = Wrapped(x, -1);
            break;
        case kOrgRaiseY:
            y = Wrapped(y, 1);
            break;
        case kOrgRaiseX:
            x = Wrapped(x, 1);
            break;
        default:
            ADD_FAILURE() << "Move with direction " << direction;
            break;
    }
}

void RecordingHost::ApplyPendingMoves() {
    const MoveMode mode = moves;
    // Under kLater, Step would append to pendingMoves_ while the loop walks it, so the replay runs
    // as kAtOnce and the old mode is put back afterwards.
    moves = MoveMode::kAtOnce;
    for (const std::int32_t direction : pendingMoves_) Step(direction);
    pendingMoves_.clear();
    moves = mode;
}

}  // namespace torvasin::test
