// The host kit's table and slot descriptions as a plug-in meets them: the
// words a call carries, what the hooks and the policy are shown of them, and
// slots beyond the table.
#include "Table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Calls.h"
#include "Slots.h"

namespace torvasin::test {
namespace {

using host::Call;

// Records what the hooks and the methods see.
class SeeingHost : public host::Table<SeeingHost> {
public:
    std::vector<Call> entered;
    std::vector<Call> left;
    std::vector<std::int32_t> given;  // the byte arguments as the methods got them

    void Enter(const Call& call) { entered.push_back(call); }
    void Leave(const Call& call, std::uint32_t, const char*) { left.push_back(call); }

    std::uint32_t AddRef() { return 1; }
    std::uint32_t Release() { return 0; }
    std::uint8_t GaugeA() { return 0; }
    std::uint8_t GaugeB() { return 0; }
    std::uint8_t GaugeC() { return 0; }
    std::int32_t GetX() { return 0; }
    std::int32_t GetY() { return 0; }
    const char* GetName() { return nullptr; }
    std::uint32_t GetMark() { return 0; }
    std::int32_t GetMemory(std::int32_t) { return 0; }
    void PutA(std::uint8_t level) { given.push_back(level); }
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t gauge) { given.push_back(gauge); }
    void Move(std::int32_t, std::int32_t) {}
    void GatedAction() {}
    void Attack() {}
    std::uint8_t GetCellLevel(std::int32_t, std::int32_t) { return 0; }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return nullptr; }
    void SetMemory(std::int32_t, std::int32_t) {}
    void PutTriple(std::uint8_t gauge, std::int32_t, std::int32_t) { given.push_back(gauge); }
    void PutMark(std::int32_t) {}
};

using Word = std::uint32_t;
using OneWord = void(ORG_CALL*)(IOrganism*, Word);
using ThreeWords = void(ORG_CALL*)(IOrganism*, Word, Word, Word);

// The slot's entry as a plug-in reads it from the table.
template <typename Function>
Function EntryOf(IOrganism* organism, int slot) {
    using AnySlot = void (*)();
    const AnySlot* table = *reinterpret_cast<const AnySlot* const*>(organism);
    return reinterpret_cast<Function>(table[slot]);
}

// A byte argument has only its low 8 bits defined: the word above them is
// whatever the plug-in's register held. The trace, the recorder and the
// world all see the same cut value.
TEST(TableTest, ByteArgumentsAreCutBeforeTheHooksSeeThem) {
    SeeingHost host;
    IOrganism* organism = host.Interface();
    EntryOf<OneWord>(organism, kSlotPutA)(organism, 0x1234);
    EntryOf<OneWord>(organism, kSlotPutC)(organism, 0xFFFFFF80u);
    EntryOf<ThreeWords>(organism, kSlotPutTriple)(organism, 0xABCD01FEu, 0x12345678u, 0xFFFFFFFFu);
    EntryOf<OneWord>(organism, kSlotPutB)(organism, 0x1234);  // a full word: not cut
    const std::vector<Call> expected = {{kSlotPutA, 0x34},
                                        {kSlotPutC, 0x80},
                                        {kSlotPutTriple, 0xFE, 0x12345678, -1},
                                        {kSlotPutB, 0x1234}};
    EXPECT_EQ(host.entered, expected);
    EXPECT_EQ(host.left, expected);
    EXPECT_EQ(host.given, (std::vector<std::int32_t>{0x34, 0x80, 0xFE}));
    EXPECT_EQ(host::Describe(host.entered[0]), "PutA(52)");
}

// Only slots 0 to 39 exist; any other number is named, never read from
// past the table.
TEST(SlotsTest, NumbersOutsideTheTableAreAnUnknownUnusedSlot) {
    for (const int slot : {-1, int{kOrgSlotCount}, int{kOrgSlotCount} + 1, 1000}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(host::IsSlot(slot));
        EXPECT_STREQ(host::SlotName(slot), "unknown slot");
        EXPECT_FALSE(host::IsUsed(slot));
        EXPECT_EQ(host::Slot(slot).arguments, 0);
        EXPECT_FALSE(host::IsByteArgument(slot, 0));
        EXPECT_EQ(host::Describe(Call{slot}), "slot " + std::to_string(slot) + "()");
    }
    EXPECT_STREQ(host::SlotName(kOrgSlotCount - 1), "PutMark");
    EXPECT_STREQ(host::SlotName(0), "QueryInterface");
    static_assert(host::kSlots.size() == kOrgSlotCount);
}

}  // namespace
}  // namespace torvasin::test
