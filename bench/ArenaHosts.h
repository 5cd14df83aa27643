// The hosts of the arena benchmark (ArenaBench.cpp): a turn that does
// nothing, the recorder of a tick's answers, the host that answers them
// back, and the floor's host that answers from fields.
#ifndef TORVASIN_BENCH_ARENA_HOSTS_H
#define TORVASIN_BENCH_ARENA_HOSTS_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Slots.h"
#include "Table.h"
#include "adapter/OrganismTable.h"

namespace torvasin::arena {

inline void ORG_CALL NoTurn(IOrganism* organism) {
    organism->AddRef();
    organism->Release();
}

// The turns of the recorded tick that are kept, the first ones: enough for
// the plug-in against the recorded answers, whose data the turns read one after the other
// whatever the size.
inline constexpr std::size_t kRecordedTurns = 100000;

// Keeps every answer of every call, turn after turn, and counts the calls
// beside AddRef and Release. Texts are kept once each, so that the answers
// can hand out pointers that stay valid.
class Recorder final : public CallMonitor {
public:
    void Before(OrganismView&, const host::Call&) override {}
    void After(OrganismView&, const host::Call& call, const host::Answer& answer) override {
        if (call.slot == kSlotAddRef && turns.size() == kRecordedTurns) full_ = true;
        if (full_) return;
        if (call.slot == kSlotAddRef) turns.push_back(answers.size());
        if (call.slot != kSlotAddRef && call.slot != kSlotRelease) ++calls;
        switch (host::Slot(call.slot).result) {
            case host::Result::kNone:
                break;
            case host::Result::kText:
                answers.push_back(answer.text ? reinterpret_cast<std::uintptr_t>(
                                                    texts.insert(*answer.text).first->c_str())
                                              : 0);
                break;
            default:
                answers.push_back(answer.word);
                break;
        }
    }
    // Closes the last turn.
    void Finish() { turns.push_back(answers.size()); }
    std::vector<std::uint64_t> answers;
    std::vector<std::size_t> turns;  // where each turn's answers begin
    std::int64_t calls = 0;
    std::set<std::string> texts;

private:
    bool full_ = false;  // kRecordedTurns were recorded; the rest is not
};

// A host that answers from fields and stores into them: the floor's calls
// cost what a call costs and nothing more.
class FieldHost final : public host::Table<FieldHost> {
public:
    std::uint32_t AddRef() { return ++word_; }
    std::uint32_t Release() { return --word_; }
    std::uint8_t GaugeA() { return byte_; }
    std::uint8_t GaugeB() { return byte_; }
    std::uint8_t GaugeC() { return byte_; }
    std::int32_t GetX() { return int_; }
    std::int32_t GetY() { return int_; }
    const char* GetName() { return name_; }
    std::int32_t GetMark() { return int_; }
    std::int32_t GetMemory(std::int32_t) { return int_; }
    void PutA(std::uint8_t value) { byte_ = value; }
    void PutB(std::int32_t value) { int_ = value; }
    void PutC(std::uint8_t value) { byte_ = value; }
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
    std::uint8_t GetCellLevel(std::int32_t, std::int32_t) { return byte_; }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return name_; }
    void SetMemory(std::int32_t, std::int32_t value) { int_ = value; }
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t value) { int_ = value; }
    void Unexpected(int) {}

private:
    std::uint32_t word_ = 1;
    std::uint8_t byte_ = 0;
    std::int32_t int_ = 0;
    const char* name_ = "Amber";
};

// Answers each call with the next recorded answer.
class AnsweringOrganism final : public host::Table<AnsweringOrganism> {
public:
    explicit AnsweringOrganism(const std::vector<std::uint64_t>& answers) : answers_(answers) {}
    void Start(std::size_t at) { next_ = at; }
    std::size_t Position() const { return next_; }

    std::uint64_t AddRef() { return Next(); }
    std::uint64_t Release() { return Next(); }
    std::uint64_t GaugeA() { return Next(); }
    std::uint64_t GaugeB() { return Next(); }
    std::uint64_t GaugeC() { return Next(); }
    std::uint64_t GetX() { return Next(); }
    std::uint64_t GetY() { return Next(); }
    const char* GetName() { return Text(); }
    std::uint64_t GetMark() { return Next(); }
    std::uint64_t GetMemory(std::int32_t) { return Next(); }
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
    std::uint64_t GetCellLevel(std::int32_t, std::int32_t) { return Next(); }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return Text(); }
    void SetMemory(std::int32_t, std::int32_t) {}
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t) {}
    void Unexpected(int) { consistent_ = false; }
    bool Consistent() const { return consistent_; }

private:
    std::uint64_t Next() { return answers_[next_++]; }
    const char* Text() {
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(Next()));
    }

    const std::vector<std::uint64_t>& answers_;
    std::size_t next_ = 0;
    bool consistent_ = true;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_BENCH_ARENA_HOSTS_H
