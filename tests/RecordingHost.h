// A scripted host organism that records every call made on it.
//
// The interface is a hand-built table of 40 function pointers, each with the
// host's own signature, so that nothing of the plug-in's header takes part on
// the host's side. Byte results come back with garbage in the upper bits of
// the result register, byte arguments are cut to their low 8 bits, and the
// buffer of a returned name is overwritten at the next call, so that a late
// copy shows. Calls of QueryInterface or a placeholder slot fail the test.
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

#include "OrgInterface.h"
#include "Trace.h"

namespace torvasin::test {

// What the host raises: a structured exception with this code on Windows,
// this object thrown natively.
struct HostFailure {
    std::uint32_t code;
    std::size_t callIndex;
};

enum class MoveMode {
    kAtOnce,  // the position changes before Move returns
    kLater,   // steps are applied when the turn's reference is released
    kIgnore,  // steps are recorded and dropped
};

using Cell = std::pair<std::int32_t, std::int32_t>;

class RecordingHost {
public:
    using Hook = std::function<void(RecordingHost& host, const Call& call, std::size_t index)>;

    RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The pointer a host hands to OrgRun.
    IOrganism* Organism();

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
    std::optional<std::size_t> failAt;  // index of the call that raises
    std::uint32_t failureCode = 0xE0DE0001;
    std::optional<std::uint32_t> addRefAnswer;  // default: the new count
    std::optional<std::uint32_t> releaseAnswer;
    Hook onCall;  // runs after a call is recorded, before it is answered
    // When set, returns where the bytes of a name answer (with its zero) are
    // to be found, instead of the host's own poisoned buffer.
    std::function<const char*(const std::string& text)> placeName;

    // Sets the level or occupant of the cell at (dx, dy) from the current position.
    void SetLevel(std::int32_t dx, std::int32_t dy, std::uint8_t level);
    void SetOccupant(std::int32_t dx, std::int32_t dy, std::optional<std::string> occupant);

    // --- What the host saw.
    const Trace& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    std::int32_t References() const { return references_; }
    // Calls of QueryInterface and placeholder slots, by slot.
    const std::vector<int>& UnexpectedSlots() const { return unexpected_; }
    // The failure raised last: its code and parameters on Windows, the
    // thrown object natively.
    std::uint32_t RaisedCode() const { return raisedCode_; }
    const std::vector<std::uintptr_t>& RaisedParameters() const { return raisedParameters_; }
    std::exception_ptr RaisedException() const { return raisedException_; }
    bool Raised() const { return raised_; }

    // Applies the steps held back under MoveMode::kLater.
    void ApplyPendingMoves();

    // --- Used by the table's functions.
    std::size_t Record(const Call& call);
    void RaiseIfDue(std::size_t index);
    std::uint32_t ByteAnswer(std::size_t index, std::uint8_t value) const;
    const char* NameAnswer(const std::optional<std::string>& text);
    void Step(std::int32_t direction);
    void Unexpected(int slot);
    void TakeReference() { ++references_; }
    void DropReference() { --references_; }

private:
    void PoisonReturnedName();

    struct Object {
        const void* table;
        RecordingHost* host;
    };

    Object object_;
    Trace calls_;
    std::int32_t references_ = 1;
    std::vector<int> unexpected_;
    std::vector<char> returnedName_;
    bool returnedNameLive_ = false;
    std::vector<std::int32_t> pendingMoves_;
    bool raised_ = false;
    std::uint32_t raisedCode_ = 0;
    std::vector<std::uintptr_t> raisedParameters_;
    std::exception_ptr raisedException_;
};

// The wrapping sum X + dx, as a host computes a neighbouring cell.
std::int32_t Wrapped(std::int32_t base, std::int32_t delta);

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_RECORDING_HOST_H
