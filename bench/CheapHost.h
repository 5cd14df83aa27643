// A host organism whose methods cost next to nothing, for timing turns.
//
// Every method answers from a field or stores into one: the host's cost is
// the indirect call and little else, so what a turn costs on top of it is the
// plug-in's own work. Moves are dropped and the position never changes, so
// that every turn on the same layout makes the same calls.
//
// CallRecorder is a CheapHost that also writes down each call it receives.
#ifndef TORVASIN_BENCH_CHEAP_HOST_H
#define TORVASIN_BENCH_CHEAP_HOST_H

#include <cstddef>
#include <cstdint>

#include "OrgInterface.h"
#include "RecordedCall.h"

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

class CheapHost : public IOrganism {
public:
    static constexpr std::int32_t kMemoryCells = 16;

    explicit CheapHost(const HostLayout& layout) : layout_(layout) {}

    std::int32_t ORG_CALL QueryInterface(const void* iid, void** object) override;
    std::uint32_t ORG_CALL AddRef() override;
    std::uint32_t ORG_CALL Release() override;
    std::uint8_t ORG_CALL GaugeA() override;
    std::uint8_t ORG_CALL GaugeB() override;
    std::uint8_t ORG_CALL GaugeC() override;
    std::int32_t ORG_CALL GetX() override;
    std::int32_t ORG_CALL GetY() override;
    void ORG_CALL Reserved8() override;
    void ORG_CALL Reserved9() override;
    void ORG_CALL Reserved10() override;
    const char* ORG_CALL GetName() override;
    std::int32_t ORG_CALL GetMark() override;
    void ORG_CALL Reserved13() override;
    void ORG_CALL Reserved14() override;
    std::int32_t ORG_CALL GetMemory(std::int32_t index) override;
    void ORG_CALL Reserved16() override;
    void ORG_CALL Reserved17() override;
    void ORG_CALL Reserved18() override;
    void ORG_CALL Reserved19() override;
    void ORG_CALL Reserved20() override;
    void ORG_CALL Reserved21() override;
    void ORG_CALL Reserved22() override;
    void ORG_CALL PutA(std::uint8_t level) override;
    void ORG_CALL PutB(std::int32_t value) override;
    void ORG_CALL PutC(std::uint8_t gauge) override;
    void ORG_CALL Move(std::int32_t direction, std::int32_t steps) override;
    void ORG_CALL Reserved27() override;
    void ORG_CALL Reserved28() override;
    void ORG_CALL GatedAction() override;
    void ORG_CALL Attack() override;
    void ORG_CALL Reserved31() override;
    std::uint8_t ORG_CALL GetCellLevel(std::int32_t dx, std::int32_t dy) override;
    const char* ORG_CALL GetCellOccupant(std::int32_t dx, std::int32_t dy) override;
    void ORG_CALL SetMemory(std::int32_t index, std::int32_t value) override;
    void ORG_CALL Reserved35() override;
    void ORG_CALL PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) override;
    void ORG_CALL Reserved37() override;
    void ORG_CALL Reserved38() override;
    void ORG_CALL PutMark(std::int32_t mark) override;

    std::int32_t References() const { return references_; }
    // Calls of QueryInterface or a placeholder slot; the plug-in makes none.
    std::int32_t UnexpectedCalls() const { return unexpected_; }

protected:
    // Offsets outside -1..1 and indexes outside the cells answer 0 / null.
    static bool InReach(std::int32_t dx, std::int32_t dy) {
        return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    }

private:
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
};

class CallRecorder final : public CheapHost {
public:
    explicit CallRecorder(const HostLayout& layout) : CheapHost(layout) {}

    const CallSequence& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }

    // The slots the plug-in calls; the others stay the CheapHost's, which
    // count as unexpected.
    std::uint32_t ORG_CALL AddRef() override;
    std::uint32_t ORG_CALL Release() override;
    std::uint8_t ORG_CALL GaugeA() override;
    std::uint8_t ORG_CALL GaugeB() override;
    std::uint8_t ORG_CALL GaugeC() override;
    std::int32_t ORG_CALL GetX() override;
    std::int32_t ORG_CALL GetY() override;
    const char* ORG_CALL GetName() override;
    std::int32_t ORG_CALL GetMark() override;
    std::int32_t ORG_CALL GetMemory(std::int32_t index) override;
    void ORG_CALL PutA(std::uint8_t level) override;
    void ORG_CALL PutB(std::int32_t value) override;
    void ORG_CALL PutC(std::uint8_t gauge) override;
    void ORG_CALL Move(std::int32_t direction, std::int32_t steps) override;
    void ORG_CALL GatedAction() override;
    void ORG_CALL Attack() override;
    std::uint8_t ORG_CALL GetCellLevel(std::int32_t dx, std::int32_t dy) override;
    const char* ORG_CALL GetCellOccupant(std::int32_t dx, std::int32_t dy) override;
    void ORG_CALL SetMemory(std::int32_t index, std::int32_t value) override;
    void ORG_CALL PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) override;
    void ORG_CALL PutMark(std::int32_t mark) override;

private:
    void Note(std::int32_t slot, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0,
              std::size_t nameLength = 0) {
        calls_.push_back({slot, a, b, c, nameLength});
    }

    CallSequence calls_;
};

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_CHEAP_HOST_H
