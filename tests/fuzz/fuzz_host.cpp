// libFuzzer target: the input scripts every answer of a host, and each turn
// is checked against the rules that a turn keeps whatever the host says
// (CheckTurnRules). The plug-in is loaded from the built library, as a host
// loads it. Names are handed out in blocks of exactly their size that the
// host frees at its next call, so that a late read or an over-read shows
// under AddressSanitizer.
//
// Input layout; reading past the end gives zeros:
//   [0]       flags: bits 0-1 steps (0 taken at once, 1 dropped, 2 jumping by
//             a signed byte of the stream, 3 applied after the turn); bit 2
//             memory cells lie; bit 3 garbage above byte results; bit 4 a
//             second turn follows; bit 5 the first turn fails
//   [1..2]    index of the call that raises (little endian)
//   [3..14]   X, Y and the mark, 32-bit little endian, signed
//   [15]      length n of the base own name, then its n bytes
//   then      the answer stream: each call that answers takes its bytes from
//             it, in call order: a byte for each gauge and level, a choice
//             byte (and what it needs) for each name, and so on below.
// Set TORVASIN_FUZZ_TRACE to print the calls of each turn of an input.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallOrgRun.h"
#include "HostRules.h"
#include "Library.h"
#include "OrgInterface.h"
#include "Table.h"

namespace torvasin::test {
namespace {

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) word |= std::uint32_t{Byte()} << shift;
        return word;
    }
    std::uint32_t Half() { return Byte() | std::uint32_t{Byte()} << 8; }
    std::string Bytes(std::size_t count) {
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(Byte()));
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

constexpr std::uint32_t kFuzzFailureCode = 0xE0F0220Au;

std::int32_t Wrapped(std::int32_t base, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(delta));
}

class FuzzHost : public host::Table<FuzzHost> {
public:
    explicit FuzzHost(Script& script) : script_(script) {
        const std::uint8_t flags = script.Byte();
        moves_ = flags & 3u;
        lies_ = (flags & 4u) != 0;
        garbage_ = (flags & 8u) != 0;
        secondTurn_ = (flags & 16u) != 0;
        const std::size_t failAt = script.Half();
        if ((flags & 32u) != 0) failAt_ = failAt;
        x_ = static_cast<std::int32_t>(script.Word());
        y_ = static_cast<std::int32_t>(script.Word());
        mark_ = static_cast<std::int32_t>(script.Word());
        baseName_ = script.Bytes(script.Byte());
    }
    ~FuzzHost() { FreeName(); }

    IOrganism* Organism() { return Interface(); }
    bool SecondTurn() const { return secondTurn_; }

    void BeginTurn() {
        turn_ = {};
        raised_ = nullptr;
    }
    TurnRecord& Turn() { return turn_; }
    const std::exception_ptr& Raised() const { return raised_; }
    std::int32_t References() const { return references_; }
    void NoMoreFailures() { failAt_.reset(); }

    // --- The slots the table serves. Each call frees the name handed out
    // by the previous one, is recorded with its answer, and raises when the
    // script says so; Release gives its reference back and applies held
    // steps first.
    void Enter(const Call& call) {
        FreeName();
        turn_.calls.push_back(call);
        turn_.answers.emplace_back();
        if (call.slot != kSlotRelease) RaiseIfDue();
    }
    void Leave(const Call&, std::uint32_t word, const char* text) {
        turn_.answers.back() = Answer::Of(word, text);
    }
    void Unexpected(int slot) { Enter({slot}); }
    std::uint32_t AddRef() { return static_cast<std::uint32_t>(++references_); }
    std::uint32_t Release() {
        --references_;
        for (const std::int32_t direction : pending_) Step(direction, true);
        pending_.clear();
        RaiseIfDue();
        return static_cast<std::uint32_t>(references_);
    }
    std::uint32_t GaugeA() { return AnswerByte(); }
    std::uint32_t GaugeB() { return AnswerByte(); }
    std::uint32_t GaugeC() { return AnswerByte(); }
    std::int32_t GetX() { return x_; }
    std::int32_t GetY() { return y_; }
    const char* GetName() { return HandOut(OwnName()); }
    std::int32_t GetMark() { return mark_; }
    std::int32_t GetMemory(std::int32_t cell) {
        if (lies_ && (script_.Byte() & 1u) != 0) return static_cast<std::int32_t>(script_.Word());
        return Cell(cell);
    }
    void PutA(std::uint8_t) {}
    void PutB(std::int32_t) {}
    void PutC(std::uint8_t) {}
    void Move(std::int32_t direction, std::int32_t) { Step(direction, false); }
    void GatedAction() {}
    void Attack() {}
    std::uint32_t GetCellLevel(std::int32_t, std::int32_t) { return AnswerByte(); }
    const char* GetCellOccupant(std::int32_t, std::int32_t) { return HandOut(OccupantName()); }
    void SetMemory(std::int32_t cell, std::int32_t value) { Cell(cell) = value; }
    void PutTriple(std::uint8_t, std::int32_t, std::int32_t) {}
    void PutMark(std::int32_t mark) { mark_ = mark; }

private:
    void RaiseIfDue() {
        const std::size_t index = turn_.calls.size() - 1;
        if (!failAt_ || *failAt_ != index) return;
        turn_.failedAt = index;
        host::Raise(
            {kFuzzFailureCode, {index, static_cast<std::uintptr_t>(turn_.calls.back().slot)}},
            &raised_);
    }

    std::uint32_t AnswerByte() {
        const std::uint8_t byte = script_.Byte();
        const auto index = static_cast<std::uint32_t>(turn_.calls.size());
        const std::uint32_t above = garbage_ ? ((index * 0x9E3779B1u) | 0x100u) & ~0xFFu : 0;
        return above | byte;
    }

    // The bytes of a name, in a block of exactly their size plus the zero.
    const char* HandOut(const std::optional<std::string>& text) {
        if (!text) return nullptr;
        name_ = static_cast<char*>(std::malloc(text->size() + 1));
        if (name_ == nullptr) std::abort();
        std::memcpy(name_, text->data(), text->size());
        name_[text->size()] = '\0';
        return name_;
    }

    void FreeName() {
        std::free(name_);
        name_ = nullptr;
    }

    std::string Literal() { return script_.Bytes(script_.Byte()); }

    std::optional<std::string> OwnName() {
        switch (script_.Byte() % 4u) {
            case 0:
                return std::nullopt;
            case 1:
                return std::string();
            case 2:
                return baseName_;
            default:
                return Literal();
        }
    }

    std::optional<std::string> OccupantName() {
        std::string name = baseName_;
        switch (script_.Byte() % 8u) {
            case 0:
                return std::nullopt;
            case 1:
                return std::string();
            case 2:
                return name;
            case 3:  // one byte changed
                if (!name.empty()) {
                    const std::size_t at = script_.Byte() % name.size();
                    name[at] = static_cast<char>(static_cast<unsigned char>(name[at]) ^
                                                 (script_.Byte() | 1u));
                }
                return name;
            case 4:  // a prefix
                if (!name.empty()) name.resize(script_.Byte() % name.size());
                return name;
            case 5:  // one byte longer
                return name + static_cast<char>(script_.Byte());
            case 6: {  // long: up to 64 KiB, or just over a mebibyte
                std::size_t length = script_.Half();
                if (length >= 0xFF00) length = (std::size_t{1} << 20) + (length & 0xFF);
                return std::string(length, static_cast<char>(script_.Byte()));
            }
            default:
                return Literal();
        }
    }

    std::int32_t& Cell(std::int32_t index) {
        return cells_[static_cast<std::uint32_t>(index) % cells_.size()];
    }

    void Step(std::int32_t direction, bool deferred) {
        std::int32_t length = 1;
        if (!deferred) {
            if (moves_ == 1) return;
            if (moves_ == 2) length = static_cast<std::int8_t>(script_.Byte());
            if (moves_ == 3) {
                pending_.push_back(direction);
                return;
            }
        }
        const bool raise = direction == kOrgRaiseX || direction == kOrgRaiseY;
        std::int32_t& axis = direction == kOrgRaiseX || direction == kOrgLowerX ? x_ : y_;
        axis = Wrapped(axis, raise ? length : -length);
    }

    Script& script_;
    int moves_ = 0;
    bool lies_ = false;
    bool garbage_ = false;
    bool secondTurn_ = false;
    std::optional<std::size_t> failAt_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::int32_t mark_ = 0;
    std::string baseName_;
    std::array<std::int32_t, 16> cells_{};
    std::vector<std::int32_t> pending_;
    std::int32_t references_ = 0;
    char* name_ = nullptr;
    TurnRecord turn_;
    std::exception_ptr raised_;
};

OrgRunFn orgRun = nullptr;
DrawModel draws;  // the module stays loaded: its seed runs on across inputs

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "fuzz host: %s\n", what.c_str());
    std::abort();
}

void RunCheckedTurn(FuzzHost& host, const char* which) {
    host.BeginTurn();
    const host::Outcome outcome = host::CallOrgRun(orgRun, host.Organism());
    if (outcome.exception != host.Raised()) {
        Broken(std::string(which) + " turn: the failure did not reach the host unchanged");
    }
    if (host.References() != 0) Broken(std::string(which) + " turn: references unbalanced");
    const std::string broken = CheckTurnRules(host.Turn(), &draws);
    if (!broken.empty()) Broken(std::string(which) + " turn: " + broken);
    if (std::getenv("TORVASIN_FUZZ_TRACE") != nullptr) {  // to see what an input does
        std::fprintf(stderr, "%s turn, %zu calls%s:\n%s", which, host.Turn().calls.size(),
                     host.Raised() ? ", failed" : "", Describe(host.Turn().calls).c_str());
    }
}

}  // namespace
}  // namespace torvasin::test

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace host = torvasin::host;
    try {
        // Loaded for the whole run: the module's seed runs on across inputs.
        static const std::unique_ptr<host::Library> library =
            host::LoadPlugin(host::BesideProgram(host::LibraryFile("Torvasin")));
        torvasin::test::orgRun = library->Run();
    } catch (const host::LoadError& error) {
        torvasin::test::Broken(error.what());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvasin::test;
    Script script(data, size);
    FuzzHost host(script);
    RunCheckedTurn(host, "first");
    if (host.SecondTurn()) {
        host.NoMoreFailures();
        RunCheckedTurn(host, "second");
    }
    return 0;
}
