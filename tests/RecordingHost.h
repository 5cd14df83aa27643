// A scripted host organism that records every call made on it.
//
// The interface is the host kit's table, with the host's own signatures.
// Byte results come back with garbage in the upper bits of the result
// register, byte arguments are cut to their low 8 bits, and the buffer of a
// returned name is overwritten at the next call, so that a late copy shows.
// Every call is recorded with the answer actually returned. Calls of
// QueryInterface or a placeholder slot fail the test.
#ifndef TORVASIN_TESTS_RECORDING_HOST_H
#define TORVASIN_TESTS_RECORDING_HOST_H

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CallOrgRun.h"
#include "Host.h"
#include "OrgInterface.h"
#include "Table.h"

namespace torvasin::test {

enum class MoveMode {
    kAtOnce,  // the position changes before Move returns
    kLater,   // steps are applied when the turn's reference is released
    kIgnore,  // steps are recorded and dropped
};

using Cell = std::pair<std::int32_t, std::int32_t>;

class RecordingHost : public host::Table<RecordingHost> {
public:
    using Hook = std::function<void(RecordingHost& host, const Call& call, std::size_t index)>;

    // The pointer a host hands to OrgRun.
    IOrganism* Organism() { return Interface(); }

    // --- The script. Any of it may change between turns or from the hook.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t mark = 1;
    std::uint8_t gaugeA = 0;
    std::uint8_t gaugeB = 0;
    std::uint8_t gaugeC = 0;
    std::optional<std::string> name = std::string("Torvasin");  // nullopt: null
    std::map<std::int32_t, std::int32_t> memory;                // unset cells read 0
    std::map<std::int32_t, std::int32_t> pinnedMemory;  // cells that read this, whatever was stored
    std::map<Cell, std::uint8_t> levels;                // by absolute cell
    std::uint8_t defaultLevel = 0;
    std::map<Cell, std::optional<std::string>> occupants;  // by absolute cell; absent: null
    bool occupantsByOffset = false;  // key occupants by the offset asked for instead
    MoveMode moves = MoveMode::kAtOnce;
    // Index of the call that raises host::Failure{failureCode, {0x5EED0000 +
    // index, slot}}.
    std::optional<std::size_t> failAt;
    // A later call that raises the same way, as a Release that raises again
    // while the first failure unwinds the turn.
    std::optional<std::size_t> failAgainAt;
    std::uint32_t failureCode = 0xE0DE0001;
    std::optional<std::uint32_t> addRefAnswer;  // default: the new count
    std::optional<std::uint32_t> releaseAnswer;
    Hook onCall;  // runs after a call is recorded, before it is answered
    // Keep each answer; off where the host must not allocate (a copy of a
    // long name would take the heap the test is squeezing).
    bool recordAnswers = true;
    // When set, returns where the bytes of a name answer (with its zero) are
    // to be found, instead of the host's own poisoned buffer.
    std::function<const char*(const std::string& text)> placeName;

    // Sets the level or occupant of the cell at (dx, dy) from the current position.
    void SetLevel(std::int32_t dx, std::int32_t dy, std::uint8_t level);
    void SetOccupant(std::int32_t dx, std::int32_t dy, std::optional<std::string> occupant);

    // --- What the host saw.
    const Trace& Calls() const { return calls_; }
    // What it answered to each of them; a call that raised or has no result
    // keeps an empty answer.
    const std::vector<Answer>& Answers() const { return answers_; }
    void ClearCalls() {
        calls_.clear();
        answers_.clear();
    }
    std::int32_t References() const { return references_; }
    // Calls of QueryInterface and placeholder slots, by slot.
    const std::vector<int>& UnexpectedSlots() const { return unexpected_; }
    // The failure raised last, and natively the object thrown.
    const host::Failure& RaisedFailure() const { return raisedFailure_; }
    std::exception_ptr RaisedException() const { return raisedException_; }
    bool Raised() const { return raised_; }

    // Applies the steps held back under MoveMode::kLater.
    void ApplyPendingMoves();

    // --- The slots the table serves.
    void Enter(const Call& call);
    void Leave(const Call& call, std::uint32_t word, const char* text);
    void Unexpected(int slot);
    std::uint32_t AddRef();
    std::uint32_t Release();
    std::uint32_t GaugeA() { return ByteAnswer(gaugeA); }
    std::uint32_t GaugeB() { return ByteAnswer(gaugeB); }
    std::uint32_t GaugeC() { return ByteAnswer(gaugeC); }
    std::int32_t GetX() { return x; }
    std::int32_t GetY() { return y; }
    const char* GetName() { return NameAnswer(name); }
    std::int32_t GetMark() { return mark; }
    std::int32_t GetMemory(std::int32_t index);
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void Move(std::int32_t direction, std::int32_t steps);
    void GatedAction() {}
    void Attack() {}
    std::uint32_t GetCellLevel(std::int32_t dx, std::int32_t dy);
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy);
    void SetMemory(std::int32_t index, std::int32_t value) { memory[index] = value; }
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t value) { mark = value; }

private:
    void RaiseIfDue();
    std::uint32_t ByteAnswer(std::uint8_t value) const;
    const char* NameAnswer(const std::optional<std::string>& text);
    void Step(std::int32_t direction);
    void PoisonReturnedName();

    Trace calls_;
    std::vector<Answer> answers_;
    std::size_t current_ = 0;  // the call being served
    std::int32_t references_ = 1;
    std::vector<int> unexpected_;
    std::vector<char> returnedName_;
    bool returnedNameLive_ = false;
    std::vector<std::int32_t> pendingMoves_;
    bool raised_ = false;
    host::Failure raisedFailure_;
    std::exception_ptr raisedException_;
};

// The wrapping sum X + dx, as a host computes a neighbouring cell.
std::int32_t Wrapped(std::int32_t base, std::int32_t delta);

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_RECORDING_HOST_H
