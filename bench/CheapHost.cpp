/*
 * Plays the organism's host from stored fields: queries read the layout and memory cells, and
 * hand-overs overwrite a field. The recorder layers on top, noting the slot and arguments of a
 * call and then letting the plain host's method of the same name answer, so both hosts reply
 * alike. Marks and memory cells written in one turn are still there in the next, since nothing
 * here resets them.
 */
#include "CheapHost.h"

#include <cstring>

namespace torvasin::bench {
namespace {

// Null counts as length 0, because strlen must not be given null; a noted length of 0 therefore
// doesn't tell a null name from an empty one.
std::size_t LengthOf(const char* name) { return name == nullptr ? 0 : std::strlen(name); }

}  // namespace

// --- CheapHost: answers from fields, stores what it is handed.

std::int32_t CheapHost::QueryInterface(const void*, void** object) {
    ++unexpected_;
    // Clearing the caller's pointer keeps a stale one from being used after the failure result.
    if (object != nullptr) *object = nullptr;
    return -1;
}
std::uint32_t CheapHost::AddRef() { return static_cast<std::uint32_t>(++references_); }
// Reaching zero frees nothing, so the host's lifetime stays with whoever created it. A Release too
// many takes the count from 0 to -1, returned as 4294967295.
std::uint32_t CheapHost::Release() { return static_cast<std::uint32_t>(--references_); }
std::uint8_t CheapHost::GaugeA() { return layout_.gaugeA; }
std::uint8_t CheapHost::GaugeB() { return layout_.gaugeB; }
std::uint8_t CheapHost::GaugeC() { return layout_.gaugeC; }
std::int32_t CheapHost::GetX() { return layout_.x; }
std::int32_t CheapHost::GetY() { return layout_.y; }
void CheapHost::Reserved8() { ++unexpected_; }
void CheapHost::Reserved9() { ++unexpected_; }
void CheapHost::Reserved10() { ++unexpected_; }
// Hands out the layout's own pointer, not a copy, so the text must outlive the host's use.
const char* CheapHost::GetName() { return layout_.name; }
std::int32_t CheapHost::GetMark() { return layout_.mark; }
void CheapHost::Reserved13() { ++unexpected_; }
void CheapHost::Reserved14() { ++unexpected_; }
std::int32_t CheapHost::GetMemory(std::int32_t index) {
    // Indexes 0 to 15 are cells; -1 or 16 answers 0, just like a cell never written.
    return index >= 0 && index < kMemoryCells ? memory_[index] : 0;
}
void CheapHost::Reserved16() { ++unexpected_; }
void CheapHost::Reserved17() { ++unexpected_; }
void CheapHost::Reserved18() { ++unexpected_; }
void CheapHost::Reserved19() { ++unexpected_; }
void CheapHost::Reserved20() { ++unexpected_; }
void CheapHost::Reserved21() { ++unexpected_; }
void CheapHost::Reserved22() { ++unexpected_; }
void CheapHost::PutA(std::uint8_t level) { handedA_ = level; }
void CheapHost::PutB(std::int32_t value) { handedB_ = value; }
void CheapHost::PutC(std::uint8_t gauge) { handedC_ = gauge; }
void CheapHost::Move(std::int32_t, std::int32_t) {}  // dropped: the position stays
void CheapHost::Reserved27() { ++unexpected_; }
void CheapHost::Reserved28() { ++unexpected_; }
// Assigned, not counted: GatedAction followed by Attack leaves 2.
void CheapHost::GatedAction() { actions_ = 1; }
void CheapHost::Attack() { actions_ = 2; }
void CheapHost::Reserved31() { ++unexpected_; }
std::uint8_t CheapHost::GetCellLevel(std::int32_t dx, std::int32_t dy) {
    // Adding 1 maps offsets -1..1 to indexes 0..2, so (-1, 1) reads levels[0][2]. The reach test
    // has to come first, as an offset of 2 would index past the array.
    return InReach(dx, dy) ? layout_.levels[dx + 1][dy + 1] : std::uint8_t{0};
}
const char* CheapHost::GetCellOccupant(std::int32_t dx, std::int32_t dy) {
    return InReach(dx, dy) ? layout_.occupants[dx + 1][dy + 1] : nullptr;
}
void CheapHost::SetMemory(std::int32_t index, std::int32_t value) {
    // A write outside the cells is dropped without a sign to the caller.
    if (index >= 0 && index < kMemoryCells) memory_[index] = value;
}
void CheapHost::Reserved35() { ++unexpected_; }
void CheapHost::PutTriple(std::uint8_t gauge, std::int32_t, std::int32_t) { handedTriple_ = gauge; }
void CheapHost::Reserved37() { ++unexpected_; }
void CheapHost::Reserved38() { ++unexpected_; }
// Changes the layout itself, so GetMark answers the new mark from here on.
void CheapHost::PutMark(std::int32_t mark) { layout_.mark = mark; }

// --- CallRecorder: notes the call, then answers as the CheapHost does.

std::uint32_t CallRecorder::AddRef() {
    Note(kSlotAddRef);
    // The qualified name matters here and in the methods below: a plain AddRef() would call this
    // method again without end.
    return CheapHost::AddRef();
}
std::uint32_t CallRecorder::Release() {
    Note(kSlotRelease);
    return CheapHost::Release();
}
std::uint8_t CallRecorder::GaugeA() {
    Note(kSlotGaugeA);
    return CheapHost::GaugeA();
}
std::uint8_t CallRecorder::GaugeB() {
    Note(kSlotGaugeB);
    return CheapHost::GaugeB();
}
std::uint8_t CallRecorder::GaugeC() {
    Note(kSlotGaugeC);
    return CheapHost::GaugeC();
}
std::int32_t CallRecorder::GetX() {
    Note(kSlotGetX);
    return CheapHost::GetX();
}
std::int32_t CallRecorder::GetY() {
    Note(kSlotGetY);
    return CheapHost::GetY();
}
const char* CallRecorder::GetName() {
    const char* name = CheapHost::GetName();
    // Noted after the answer is fetched, since the note carries its length; the three zeros stand
    // for arguments this slot lacks.
    Note(kSlotGetName, 0, 0, 0, LengthOf(name));
    return name;
}
std::int32_t CallRecorder::GetMark() {
    Note(kSlotGetMark);
    return CheapHost::GetMark();
}
std::int32_t CallRecorder::GetMemory(std::int32_t index) {
    Note(kSlotGetMemory, index);
    return CheapHost::GetMemory(index);
}
void CallRecorder::PutA(std::uint8_t level) {
    Note(kSlotPutA, level);
    CheapHost::PutA(level);
}
void CallRecorder::PutB(std::int32_t value) {
    Note(kSlotPutB, value);
    CheapHost::PutB(value);
}
void CallRecorder::PutC(std::uint8_t gauge) {
    Note(kSlotPutC, gauge);
    CheapHost::PutC(gauge);
}
void CallRecorder::Move(std::int32_t direction, std::int32_t steps) {
    // The host drops the move, so this note is all that remains of the direction and steps.
    Note(kSlotMove, direction, steps);
    CheapHost::Move(direction, steps);
}
void CallRecorder::GatedAction() {
    Note(kSlotGatedAction);
    CheapHost::GatedAction();
}
void CallRecorder::Attack() {
    Note(kSlotAttack);
    CheapHost::Attack();
}
std::uint8_t CallRecorder::GetCellLevel(std::int32_t dx, std::int32_t dy) {
    Note(kSlotGetCellLevel, dx, dy);
    return CheapHost::GetCellLevel(dx, dy);
}
const char* CallRecorder::GetCellOccupant(std::int32_t dx, std::int32_t dy) {
    const char* occupant = CheapHost::GetCellOccupant(dx, dy);
    Note(kSlotGetCellOccupant, dx, dy, 0, LengthOf(occupant));
    return occupant;
}
void CallRecorder::SetMemory(std::int32_t index, std::int32_t value) {
    // Noted with the index as given, even when the host then ignores the write as out of range.
    Note(kSlotSetMemory, index, value);
    CheapHost::SetMemory(index, value);
}
void CallRecorder::PutTriple(std::uint8_t gauge, std::int32_t second, std::int32_t third) {
    // Keeps all three arguments, where the host stores only the gauge.
    Note(kSlotPutTriple, gauge, second, third);
    CheapHost::PutTriple(gauge, second, third);
}
void CallRecorder::PutMark(std::int32_t mark) {
    Note(kSlotPutMark, mark);
    CheapHost::PutMark(mark);
}

}  // namespace torvasin::bench
