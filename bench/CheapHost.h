// A host organism whose methods cost next to nothing, for timing turns.
//
// Every method answers from a field or stores into one: the host's cost is
// the indirect call and little else, so what a turn costs on top of it is the
// plug-in's own work. Moves are dropped and the position never changes, so
// that every turn on the same layout makes the same calls.
//
// CallRecorder is the same host that also writes down each call it receives
// and what it answered.
#ifndef TORVASIN_BENCH_CHEAP_HOST_H
#define TORVASIN_BENCH_CHEAP_HOST_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Calls.h"
#include "OrgInterface.h"
#include "Table.h"

namespace torvasin::bench {

// What the host answers. Cells are addressed by offset from the organism,
// [dx + 1][dy + 1]; the position is fixed, so offsets are cells.
struct HostLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t mark = 0;
    std::uint8_t gaugeA = 0;
    std::uint8_t gaugeB = 0;
    std::uint8_t gaugeC = 0;
    const char* name = nullptr;
    const char* occupants[3][3] = {};
    std::uint8_t levels[3][3] = {};
};

template <bool kRecords>
class BasicCheapHost : public host::Table<BasicCheapHost<kRecords>> {
public:
    static constexpr std::int32_t kMemoryCells = 16;

    explicit BasicCheapHost(const HostLayout& layout) : layout_(layout) {}

    std::int32_t References() const { return references_; }
    // Calls of QueryInterface or a placeholder slot; the plug-in makes none.
    std::int32_t UnexpectedCalls() const { return unexpected_; }

    // What the recorder saw since the last Clear.
    const host::Trace& Calls() const { return calls_; }
    const std::vector<host::Answer>& Answers() const { return answers_; }
    void Clear() {
        calls_.clear();
        answers_.clear();
    }

    // --- The slots the table serves.
    void Enter(const host::Call& call) requires kRecords {
        calls_.push_back(call);
        answers_.emplace_back();
    }
    void Leave(const host::Call&, std::uint32_t word, const char* text) requires kRecords {
        answers_.back() = host::Answer::Of(word, text);
    }
    void Unexpected(int) { ++unexpected_; }
    std::uint32_t AddRef() { return static_cast<std::uint32_t>(++references_); }
    std::uint32_t Release() { return static_cast<std::uint32_t>(--references_); }
    std::uint8_t GaugeA() { return layout_.gaugeA; }
    std::uint8_t GaugeB() { return layout_.gaugeB; }
    std::uint8_t GaugeC() { return layout_.gaugeC; }
    std::int32_t GetX() { return layout_.x; }
    std::int32_t GetY() { return layout_.y; }
    const char* GetName() { return layout_.name; }
    std::int32_t GetMark() { return layout_.mark; }
    std::int32_t GetMemory(std::int32_t index) {
        return index >= 0 && index < kMemoryCells ? memory_[index] : 0;
    }
    void PutA(std::uint8_t level) { handedA_ = level; }
    void PutB(std::int32_t value) { handedB_ = value; }
    void PutC(std::uint8_t gauge) { handedC_ = gauge; }
    void Move(std::int32_t, std::int32_t) {}  // dropped: the position stays
    void GatedAction() { actions_ = 1; }
    void Attack() { actions_ = 2; }
    // Offsets outside -1..1 answer 0 / null.
    std::uint8_t GetCellLevel(std::int32_t dx, std::int32_t dy) {
        return InReach(dx, dy) ? layout_.levels[dx + 1][dy + 1] : std::uint8_t{0};
    }
    const char* GetCellOccupant(std::int32_t dx, std::int32_t dy) {
        return InReach(dx, dy) ? layout_.occupants[dx + 1][dy + 1] : nullptr;
    }
    void SetMemory(std::int32_t index, std::int32_t value) {
        if (index >= 0 && index < kMemoryCells) memory_[index] = value;
    }
    void PutTriple(std::uint8_t gauge, std::int32_t, std::int32_t) { handedTriple_ = gauge; }
    void PutMark(std::int32_t mark) { layout_.mark = mark; }

private:
    static bool InReach(std::int32_t dx, std::int32_t dy) {
        return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    }

    HostLayout layout_;
    std::int32_t memory_[kMemoryCells] = {};
    std::int32_t references_ = 0;
    std::int32_t unexpected_ = 0;
    // What the organism hands over; kept so that each call has an effect.
    std::int32_t handedA_ = 0;
    std::int32_t handedB_ = 0;
    std::int32_t handedC_ = 0;
    std::int32_t handedTriple_ = 0;
    std::int32_t actions_ = 0;
    host::Trace calls_;
    std::vector<host::Answer> answers_;
};

using CheapHost = BasicCheapHost<false>;
using CallRecorder = BasicCheapHost<true>;

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_CHEAP_HOST_H
