// The host kit: what a host of the plug-in needs, on the interface alone.
//   Table.h        the table of a host organism, built from a policy (below)
//   Slots.h        what a host knows of each slot: name, arguments, result
//   Calls.h        one call and its answer, traces, their descriptions
//   CallOrgRun.h   calling OrgRun as a host does: Failure, Raise, Outcome
//   Library.h      loading a library by its path; LoadPlugin; LoadError
//   SystemError.h  the system's reasons, and every error text on one line
// The tests' instruments (the trace comparison, the image reader, the
// counting heap) are not the kit's: they are in tests/support/.
//
// The one way to build IOrganism's table of 40 slots: from a policy that
// implements only the slots the plug-in uses.
//
//   class MyHost : public host::Table<MyHost> {
//   public:
//       std::uint32_t AddRef();  std::uint32_t Release();
//       std::uint8_t GaugeA();   ...   void PutMark(std::int32_t mark);
//   };
//   run(myHost.Interface());
//
// The table's functions have the host's own signatures: every argument and
// result is a full word, stdcall on 32-bit Windows (the callee pops exactly
// its arguments), so nothing of the plug-in's class declaration takes part
// on the host's side. A byte argument reaches the policy cut to its low 8
// bits; a byte result is returned as the policy gives it, so that a policy
// returning a word can put garbage above the byte.
//
// Optional members of the policy:
//   void Enter(const host::Call& call);   before the slot's method runs
//   void Leave(const host::Call& call, std::uint32_t word, const char* text);
//                                         after it, with what it returned
//                                         (host::Answer::Of keeps it); the
//                                         table itself allocates nothing
//   void Unexpected(int slot);            QueryInterface or a placeholder;
//                                         without it such a call aborts
//                                         the program with a message.
// A method may raise a failure (host::Raise); Leave then does not run.
#ifndef TORVASIN_HOST_TABLE_H
#define TORVASIN_HOST_TABLE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Calls.h"
#include "OrgInterface.h"
#include "Slots.h"

namespace torvasin::host {

// QueryInterface's answer: no other interface is offered.
inline constexpr std::uint32_t kNoInterface = 0x80004002u;  // E_NOINTERFACE

// Reports a call of a slot the plug-in never makes and ends the program.
[[noreturn]] void AbortOnUnexpectedCall(int slot);

template <class Policy>
class Table {
public:
    // The pointer a host hands to OrgRun.
    IOrganism* Interface() { return reinterpret_cast<IOrganism*>(&object_); }

protected:
    Table() : object_{kEntries, static_cast<Policy*>(this)} {}
    ~Table() = default;
    // The object's address is the interface: it stays where it was built.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

private:
    using Word = std::uint32_t;
    using AnySlot = void (*)();

    // What the table's functions receive: the first word points at the
    // table, the second at the policy.
    struct Object {
        const AnySlot* table;
        Policy* policy;
    };

    static std::int32_t Int(Word word) { return static_cast<std::int32_t>(word); }
    static std::int32_t Byte(Word word) { return static_cast<std::int32_t>(word & 0xFFu); }
    static std::uint8_t AsByte(std::int32_t value) { return static_cast<std::uint8_t>(value); }

    static void Enter(Policy& policy, const Call& call) {
        if constexpr (requires { policy.Enter(call); }) policy.Enter(call);
    }
    static void Leave(Policy& policy, const Call& call, Word word, const char* text = nullptr) {
        if constexpr (requires { policy.Leave(call, word, text); }) policy.Leave(call, word, text);
    }
    static void Unexpected(Object* self, int slot) {
        Policy& policy = *self->policy;
        if constexpr (requires { policy.Unexpected(slot); }) {
            policy.Unexpected(slot);
        } else {
            AbortOnUnexpectedCall(slot);
        }
    }

    // One call of a slot with a number result, a text result, or none.
    template <class Method>
    static Word Number(Object* self, const Call& call, Method method) {
        Policy& policy = *self->policy;
        Enter(policy, call);
        const Word word = static_cast<Word>(method(policy));
        Leave(policy, call, word);
        return word;
    }
    template <class Method>
    static const char* Text(Object* self, const Call& call, Method method) {
        Policy& policy = *self->policy;
        Enter(policy, call);
        const char* text = method(policy);
        Leave(policy, call, 0, text);
        return text;
    }
    template <class Method>
    static void Act(Object* self, const Call& call, Method method) {
        Policy& policy = *self->policy;
        Enter(policy, call);
        method(policy);
        Leave(policy, call, 0);
    }

    // --- The slots, in the table's order.
    static Word ORG_CALL QueryInterface(Object* self, const void*, void** object) {
        Unexpected(self, kSlotQueryInterface);
        if (object != nullptr) *object = nullptr;
        return kNoInterface;
    }
    static Word ORG_CALL AddRef(Object* s) {
        return Number(s, {kSlotAddRef}, [](Policy& p) { return p.AddRef(); });
    }
    static Word ORG_CALL Release(Object* s) {
        return Number(s, {kSlotRelease}, [](Policy& p) { return p.Release(); });
    }
    static Word ORG_CALL GaugeA(Object* s) {
        return Number(s, {kSlotGaugeA}, [](Policy& p) { return p.GaugeA(); });
    }
    static Word ORG_CALL GaugeB(Object* s) {
        return Number(s, {kSlotGaugeB}, [](Policy& p) { return p.GaugeB(); });
    }
    static Word ORG_CALL GaugeC(Object* s) {
        return Number(s, {kSlotGaugeC}, [](Policy& p) { return p.GaugeC(); });
    }
    static Word ORG_CALL GetX(Object* s) {
        return Number(s, {kSlotGetX}, [](Policy& p) { return p.GetX(); });
    }
    static Word ORG_CALL GetY(Object* s) {
        return Number(s, {kSlotGetY}, [](Policy& p) { return p.GetY(); });
    }
    static const char* ORG_CALL GetName(Object* s) {
        return Text(s, {kSlotGetName}, [](Policy& p) { return p.GetName(); });
    }
    static Word ORG_CALL GetMark(Object* s) {
        return Number(s, {kSlotGetMark}, [](Policy& p) { return p.GetMark(); });
    }
    static Word ORG_CALL GetMemory(Object* s, Word index) {
        const Call call{kSlotGetMemory, Int(index)};
        return Number(s, call, [&call](Policy& p) { return p.GetMemory(call.a); });
    }
    static void ORG_CALL PutA(Object* s, Word level) {
        const Call call{kSlotPutA, Byte(level)};
        Act(s, call, [&call](Policy& p) { p.PutA(AsByte(call.a)); });
    }
    static void ORG_CALL PutB(Object* s, Word value) {
        const Call call{kSlotPutB, Int(value)};
        Act(s, call, [&call](Policy& p) { p.PutB(call.a); });
    }
    static void ORG_CALL PutC(Object* s, Word gauge) {
        const Call call{kSlotPutC, Byte(gauge)};
        Act(s, call, [&call](Policy& p) { p.PutC(AsByte(call.a)); });
    }
    static void ORG_CALL Move(Object* s, Word direction, Word steps) {
        const Call call{kSlotMove, Int(direction), Int(steps)};
        Act(s, call, [&call](Policy& p) { p.Move(call.a, call.b); });
    }
    static void ORG_CALL GatedAction(Object* s) {
        Act(s, {kSlotGatedAction}, [](Policy& p) { p.GatedAction(); });
    }
    static void ORG_CALL Attack(Object* s) {
        Act(s, {kSlotAttack}, [](Policy& p) { p.Attack(); });
    }
    static Word ORG_CALL GetCellLevel(Object* s, Word dx, Word dy) {
        const Call call{kSlotGetCellLevel, Int(dx), Int(dy)};
        return Number(s, call, [&call](Policy& p) { return p.GetCellLevel(call.a, call.b); });
    }
    static const char* ORG_CALL GetCellOccupant(Object* s, Word dx, Word dy) {
        const Call call{kSlotGetCellOccupant, Int(dx), Int(dy)};
        return Text(s, call, [&call](Policy& p) { return p.GetCellOccupant(call.a, call.b); });
    }
    static void ORG_CALL SetMemory(Object* s, Word index, Word value) {
        const Call call{kSlotSetMemory, Int(index), Int(value)};
        Act(s, call, [&call](Policy& p) { p.SetMemory(call.a, call.b); });
    }
    static void ORG_CALL PutTriple(Object* s, Word gauge, Word second, Word third) {
        const Call call{kSlotPutTriple, Byte(gauge), Int(second), Int(third)};
        Act(s, call, [&call](Policy& p) { p.PutTriple(AsByte(call.a), call.b, call.c); });
    }
    static void ORG_CALL PutMark(Object* s, Word mark) {
        const Call call{kSlotPutMark, Int(mark)};
        Act(s, call, [&call](Policy& p) { p.PutMark(call.a); });
    }
    template <int Slot>
    static void ORG_CALL Placeholder(Object* s) {
        Unexpected(s, Slot);
    }

    template <typename Function>
    static AnySlot Entry(Function function) {
        return reinterpret_cast<AnySlot>(function);
    }

    inline static const AnySlot kEntries[kOrgSlotCount] = {
        Entry(&QueryInterface),
        Entry(&AddRef),
        Entry(&Release),
        Entry(&GaugeA),
        Entry(&GaugeB),
        Entry(&GaugeC),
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
        Entry(&PutA),
        Entry(&PutB),
        Entry(&PutC),
        Entry(&Move),
        Entry(&Placeholder<27>),
        Entry(&Placeholder<28>),
        Entry(&GatedAction),
        Entry(&Attack),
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

    Object object_;
};

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_TABLE_H
