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
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "HostRules.h"
#include "OrgInterface.h"
#include "Trace.h"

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

struct FuzzFailure {
    std::size_t callIndex;
};

std::int32_t Wrapped(std::int32_t base, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                     static_cast<std::uint32_t>(delta));
}

class FuzzHost {
public:
    explicit FuzzHost(Script& script) : object_{kTable, this}, script_(script) {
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
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;
    ~FuzzHost() { FreeName(); }

    IOrganism* Organism() { return reinterpret_cast<IOrganism*>(&object_); }
    bool SecondTurn() const { return secondTurn_; }

    void BeginTurn() {
        turn_ = {};
        raised_ = nullptr;
    }
    TurnRecord& Turn() { return turn_; }
    const std::exception_ptr& Raised() const { return raised_; }
    std::int32_t References() const { return references_; }
    void NoMoreFailures() { failAt_.reset(); }

private:
    struct Self {
        const void* table;
        FuzzHost* host;
    };
    static FuzzHost& Host(Self* self) { return *self->host; }

    // Records the call, frees the name handed out by the previous one, and
    // raises when the script says so. Returns the call's answer slot.
    Answer& Enter(const Call& call) {
        FreeName();
        turn_.calls.push_back(call);
        turn_.answers.emplace_back();
        const std::size_t index = turn_.calls.size() - 1;
        if (failAt_ && *failAt_ == index) {
            turn_.failedAt = index;
            raised_ = std::make_exception_ptr(FuzzFailure{index});
            std::rethrow_exception(raised_);
        }
        return turn_.answers.back();
    }

    std::uint32_t AnswerByte(Answer& answer) {
        const std::uint8_t byte = script_.Byte();
        answer.value = byte;
        const auto index = static_cast<std::uint32_t>(turn_.calls.size());
        const std::uint32_t above = garbage_ ? ((index * 0x9E3779B1u) | 0x100u) & ~0xFFu : 0;
        return above | byte;
    }

    // The bytes of a name, in a block of exactly their size plus the zero.
    const char* HandOut(Answer& answer, const std::optional<std::string>& text) {
        if (!text) return nullptr;
        name_ = static_cast<char*>(std::malloc(text->size() + 1));
        if (name_ == nullptr) std::abort();
        std::memcpy(name_, text->data(), text->size());
        name_[text->size()] = '\0';
        answer.name.assign(name_, std::strlen(name_));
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

    // --- The table's functions, with the host's own signatures.
    static std::uint32_t ORG_CALL QueryInterface(Self* self, const void*, void**) {
        Host(self).Enter({kSlotQueryInterface});
        return 0x80004002u;
    }
    static std::uint32_t ORG_CALL AddRef(Self* self) {
        FuzzHost& host = Host(self);
        host.Enter({kSlotAddRef});
        return static_cast<std::uint32_t>(++host.references_);
    }
    static std::uint32_t ORG_CALL Release(Self* self) {
        FuzzHost& host = Host(self);
        --host.references_;
        for (const std::int32_t direction : host.pending_) host.Step(direction, true);
        host.pending_.clear();
        host.Enter({kSlotRelease});
        return static_cast<std::uint32_t>(host.references_);
    }
    template <int Slot>
    static std::uint32_t ORG_CALL Gauge(Self* self) {
        FuzzHost& host = Host(self);
        return host.AnswerByte(host.Enter({Slot}));
    }
    static std::uint32_t ORG_CALL GetX(Self* self) {
        FuzzHost& host = Host(self);
        host.Enter({kSlotGetX}).value = host.x_;
        return static_cast<std::uint32_t>(host.x_);
    }
    static std::uint32_t ORG_CALL GetY(Self* self) {
        FuzzHost& host = Host(self);
        host.Enter({kSlotGetY}).value = host.y_;
        return static_cast<std::uint32_t>(host.y_);
    }
    static const char* ORG_CALL GetName(Self* self) {
        FuzzHost& host = Host(self);
        Answer& answer = host.Enter({kSlotGetName});
        return host.HandOut(answer, host.OwnName());
    }
    static std::uint32_t ORG_CALL GetMark(Self* self) {
        FuzzHost& host = Host(self);
        host.Enter({kSlotGetMark}).value = host.mark_;
        return static_cast<std::uint32_t>(host.mark_);
    }
    static std::uint32_t ORG_CALL GetMemory(Self* self, std::uint32_t index) {
        FuzzHost& host = Host(self);
        const auto cell = static_cast<std::int32_t>(index);
        Answer& answer = host.Enter({kSlotGetMemory, cell});
        answer.value = host.Cell(cell);
        if (host.lies_ && (host.script_.Byte() & 1u) != 0) {
            answer.value = static_cast<std::int32_t>(host.script_.Word());
        }
        return static_cast<std::uint32_t>(answer.value);
    }
    template <int Slot, bool Byte>
    static void ORG_CALL Put(Self* self, std::uint32_t value) {
        const std::uint32_t used = Byte ? value & 0xFFu : value;
        Host(self).Enter({Slot, static_cast<std::int32_t>(used)});
    }
    static void ORG_CALL Move(Self* self, std::uint32_t direction, std::uint32_t steps) {
        FuzzHost& host = Host(self);
        const auto code = static_cast<std::int32_t>(direction);
        host.Enter({kSlotMove, code, static_cast<std::int32_t>(steps)});
        host.Step(code, false);
    }
    template <int Slot>
    static void ORG_CALL Action(Self* self) {
        Host(self).Enter({Slot});
    }
    static std::uint32_t ORG_CALL GetCellLevel(Self* self, std::uint32_t dx, std::uint32_t dy) {
        FuzzHost& host = Host(self);
        return host.AnswerByte(host.Enter(
            {kSlotGetCellLevel, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)}));
    }
    static const char* ORG_CALL GetCellOccupant(Self* self, std::uint32_t dx, std::uint32_t dy) {
        FuzzHost& host = Host(self);
        Answer& answer = host.Enter(
            {kSlotGetCellOccupant, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)});
        return host.HandOut(answer, host.OccupantName());
    }
    static void ORG_CALL SetMemory(Self* self, std::uint32_t index, std::uint32_t value) {
        FuzzHost& host = Host(self);
        const auto cell = static_cast<std::int32_t>(index);
        host.Enter({kSlotSetMemory, cell, static_cast<std::int32_t>(value)});
        host.Cell(cell) = static_cast<std::int32_t>(value);
    }
    static void ORG_CALL PutTriple(Self* self, std::uint32_t gauge, std::uint32_t second,
                                   std::uint32_t third) {
        Host(self).Enter({kSlotPutTriple, static_cast<std::int32_t>(gauge & 0xFFu),
                          static_cast<std::int32_t>(second), static_cast<std::int32_t>(third)});
    }
    static void ORG_CALL PutMark(Self* self, std::uint32_t mark) {
        FuzzHost& host = Host(self);
        host.Enter({kSlotPutMark, static_cast<std::int32_t>(mark)});
        host.mark_ = static_cast<std::int32_t>(mark);
    }
    template <int Slot>
    static void ORG_CALL Placeholder(Self* self) {
        Host(self).Enter({Slot});
    }

    using AnySlot = void (*)();
    template <typename Function>
    static AnySlot Entry(Function function) {
        return reinterpret_cast<AnySlot>(function);
    }
    static const AnySlot kTable[kOrgSlotCount];

    Self object_;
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

const FuzzHost::AnySlot FuzzHost::kTable[kOrgSlotCount] = {
    Entry(&QueryInterface),
    Entry(&AddRef),
    Entry(&Release),
    Entry(&Gauge<kSlotGaugeA>),
    Entry(&Gauge<kSlotGaugeB>),
    Entry(&Gauge<kSlotGaugeC>),
    Entry(&GetX),
    Entry(&GetY),
    Entry(&Placeholder<8>),
    Entry(&Placeholder<9>),
    Entry(&Placeholder<10>),
    Entry(&GetName),
    Entry(&GetMark),
    Entry(&Placeholder<13>),
    Entry(&Placeholder<14>),
    Entry(&GetMemory),
    Entry(&Placeholder<16>),
    Entry(&Placeholder<17>),
    Entry(&Placeholder<18>),
    Entry(&Placeholder<19>),
    Entry(&Placeholder<20>),
    Entry(&Placeholder<21>),
    Entry(&Placeholder<22>),
    Entry(&Put<kSlotPutA, true>),
    Entry(&Put<kSlotPutB, false>),
    Entry(&Put<kSlotPutC, true>),
    Entry(&Move),
    Entry(&Placeholder<27>),
    Entry(&Placeholder<28>),
    Entry(&Action<kSlotGatedAction>),
    Entry(&Action<kSlotAttack>),
    Entry(&Placeholder<31>),
    Entry(&GetCellLevel),
    Entry(&GetCellOccupant),
    Entry(&SetMemory),
    Entry(&Placeholder<35>),
    Entry(&PutTriple),
    Entry(&Placeholder<37>),
    Entry(&Placeholder<38>),
    Entry(&PutMark),
};

OrgRunFn orgRun = nullptr;
DrawModel draws;  // the module stays loaded: its seed runs on across inputs

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "fuzz host: %s\n", what.c_str());
    std::abort();
}

void RunCheckedTurn(FuzzHost& host, const char* which) {
    host.BeginTurn();
    std::exception_ptr caught;
    try {
        orgRun(host.Organism());
    } catch (...) {
        caught = std::current_exception();
    }
    if (caught != host.Raised()) {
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
    void* library = dlopen(TORVASIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) torvasin::test::Broken(std::string("cannot load: ") + dlerror());
    torvasin::test::orgRun = reinterpret_cast<OrgRunFn>(dlsym(library, "OrgRun"));
    if (torvasin::test::orgRun == nullptr) torvasin::test::Broken("no OrgRun");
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
