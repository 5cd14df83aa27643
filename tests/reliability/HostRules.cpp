/*
 * Checks a recorded turn against the rules the plugin must keep and words the first rule broken.
 * CheckTurnRules builds a Checker for one turn, and Run calls its passes in a fixed order joined
 * by &&, so the first failure stops the rest. The early passes settle the shape of the trace
 * (AddRef first, Release last, only Release after a failure), and the later ones rely on it when
 * they look at the call before or after. Expectations are worked out from the answers logged in
 * the turn, not from a script, so they hold for a host that contradicts itself. The draw model is
 * the only thing changed outside the checker.
 */
#include "HostRules.h"

#include <algorithm>
#include <sstream>

namespace torvasin::test {
namespace {

// The bar itself does not pass: an answer of 50 keeps the gate shut and 51 opens it.
constexpr std::uint8_t kGaugeBar = 50;
// BestLevel 4 sends the turn wandering, 5 does not.
constexpr std::int32_t kWanderBelow = 5;
constexpr std::size_t kMaxGatedActions = 10;

bool IsOffset(std::int32_t value) { return value >= -1 && value <= 1; }

// Serves a single turn. Each pass returns true when its rule holds, or returns what Fail returns,
// which has by then filled message_.
class Checker {
public:
    Checker(const TurnRecord& turn, DrawModel* draws)
        : turn_(turn), calls_(turn.calls), size_(turn.calls.size()), draws_(draws) {}

    std::string Run() {
        // Must come first: Value and Name index the answers by call number, so the two lists have
        // to be equally long.
        if (turn_.answers.size() != size_) return "the host logged no answer for some calls";
        // The passes below read calls_[0] and compute size_ - 1, which need at least one call.
        if (size_ == 0) return "no call at all";
        const bool ok = Slots() && References() && FailureEnds() && Arguments() && Gates() &&
                        Names() && LevelScan() && Steering() && Fallback();
        return ok ? std::string() : message_;
    }

private:
    // Returns false without exception, so a pass can write "return Fail(...)" to record the
    // message and stop the chain in Run at once.
    bool Fail(std::size_t index, const std::string& what) {
        std::ostringstream out;
        out << "call " << index << ": " << what << "\n";
        // Shows up to twelve calls before the broken one and three after it. For index 20 in a
        // turn of 22 calls, from is 8 and to is 22, so calls 8 to 21 are printed. The test against
        // 12 keeps the unsigned subtraction from wrapping.
        const std::size_t from = index > 12 ? index - 12 : 0;
        const std::size_t to = std::min(size_, index + 4);
        for (std::size_t i = from; i < to; ++i) {
            out << (i == index ? "> [" : "  [") << i << "] " << Describe(calls_[i]);
            // A call that raised has only an empty answer, so none is printed for it.
            if (!Raised(i) && calls_[i].slot != kSlotAddRef && calls_[i].slot != kSlotRelease) {
                const std::string answer = Describe(calls_[i].slot, turn_.answers[i]);
                if (!answer.empty()) out << ' ' << answer;
            }
            if (Raised(i)) out << "  (raised)";
            out << '\n';
        }
        out << "(" << size_ << " calls in the turn)";
        message_ = out.str();
        return false;
    }

    bool Raised(std::size_t index) const { return turn_.failedAt && *turn_.failedAt == index; }
    // Past the end this gives a default Call, so look-ahead such as At(i + 2) needs no bounds test
    // of its own.
    Call At(std::size_t index) const { return index < size_ ? calls_[index] : Call{}; }
    bool Is(std::size_t index, int slot) const { return At(index).slot == slot; }
    // Unlike At, this has no bounds test: the index must be that of a recorded call. Callers also
    // make sure that the call did not raise, since its answer would be empty.
    std::int32_t Value(std::size_t index) const {
        return turn_.answers[index].Value(calls_[index].slot);
    }
    std::string Name(std::size_t index) const { return turn_.answers[index].Name(); }

    bool Slots() {
        for (std::size_t i = 0; i < size_; ++i) {
            if (!host::IsUsed(calls_[i].slot))
                return Fail(i, "QueryInterface or a placeholder slot");
        }
        return true;
    }

    // Once this pass holds, every call other than Release has a successor, unless AddRef raised
    // and stands alone. Later passes lean on that when they report call i + 1.
    bool References() {
        if (calls_[0].slot != kSlotAddRef) return Fail(0, "the turn does not begin with AddRef");
        for (std::size_t i = 1; i < size_; ++i) {
            if (calls_[i].slot == kSlotAddRef) return Fail(i, "a second AddRef");
        }
        // A failed AddRef took no reference, so the turn is that one call and the demand for a
        // final Release below must not be reached.
        if (Raised(0)) return size_ == 1 ? true : Fail(1, "a call after a failing AddRef");
        // Leaves out the last call, which the next test requires to be Release. Together they
        // allow exactly one.
        for (std::size_t i = 0; i + 1 < size_; ++i) {
            if (calls_[i].slot == kSlotRelease) return Fail(i, "Release before the last call");
        }
        if (calls_.back().slot != kSlotRelease) return Fail(size_ - 1, "no Release at the end");
        return true;
    }

    bool FailureEnds() {
        if (!turn_.failedAt) return true;
        const std::size_t at = *turn_.failedAt;
        if (at >= size_) return Fail(size_ - 1, "the raising call is missing");
        // The size the turn must have. A failure at call 5 that is not Release gives 7: calls 0 to
        // 5, then Release as call 6. When AddRef or Release itself raised, nothing may follow, so
        // the size is at + 1.
        const std::size_t end = calls_[at].slot == kSlotRelease || at == 0 ? at + 1 : at + 2;
        if (size_ != end) return Fail(std::min(end, size_ - 1), "calls after the failure");
        return true;
    }

    bool Arguments() {
        for (std::size_t i = 0; i < size_; ++i) {
            const Call& c = calls_[i];
            // Several arguments must repeat the answer of the call directly before. That call
            // cannot have raised when c is one of these writes, because FailureEnds lets only
            // Release follow a failure.
            const Call before = i > 0 ? calls_[i - 1] : Call{};
            switch (c.slot) {
                case kSlotGetMemory:
                    if (c.a != 7 && c.a != 8 && c.a != 10) return Fail(i, "reads an unused cell");
                    break;
                case kSlotSetMemory:
                    if (c.a != 0 && c.a != 7 && c.a != 8 && c.a != 10) {
                        return Fail(i, "writes an unused cell");
                    }
                    if (c.a == 0 && c.b != 1) return Fail(i, "cell 0 gets another value than 1");
                    // A write to cell 10 right after a level answer must store that very answer;
                    // after any other call it counts as a reset and must store 0.
                    if (c.a == 10 && before.slot == kSlotGetCellLevel && c.b != Value(i - 1)) {
                        return Fail(i, "BestLevel is not the level just answered");
                    }
                    if (c.a == 10 && before.slot != kSlotGetCellLevel && c.b != 0) {
                        return Fail(i, "BestLevel reset to another value than 0");
                    }
                    break;
                case kSlotGetCellLevel:
                case kSlotGetCellOccupant:
                    if (!IsOffset(c.a) || !IsOffset(c.b)) return Fail(i, "an offset beyond -1..1");
                    break;
                case kSlotGetMark:
                    // Both sides are truth values, so the inequality catches a zero mark without
                    // PutMark as well as a PutMark after a nonzero mark. The other passes use the
                    // same form for their "exactly when" rules.
                    if (!Raised(i) && (Value(i) == 0) != Is(i + 1, kSlotPutMark)) {
                        return Fail(i + 1, "PutMark does not follow exactly a zero mark");
                    }
                    break;
                case kSlotPutMark:
                    if (c.a != 212) return Fail(i, "a mark other than 212");
                    break;
                case kSlotPutTriple:
                    if (before.slot != kSlotGaugeC || c.a != Value(i - 1) || c.b != 100 ||
                        c.c != 100) {
                        return Fail(i, "PutTriple is not (GaugeC, 100, 100)");
                    }
                    break;
                case kSlotPutB:
                    // Integer division drops the remainder: a GaugeB answer of 254 requires
                    // PutB(84).
                    if (before.slot != kSlotGaugeB || c.a != Value(i - 1) / 3) {
                        return Fail(i, "PutB is not the GaugeB answer divided by 3");
                    }
                    break;
                case kSlotPutC:
                    if (before.slot != kSlotGaugeB || c.a != Value(i - 1)) {
                        return Fail(i, "PutC is not the GaugeB answer");
                    }
                    break;
                case kSlotPutA:
                    if (before != Call{kSlotGetCellLevel, 0, 0} || c.a != Value(i - 1)) {
                        return Fail(i, "PutA is not the level of the own cell");
                    }
                    break;
                case kSlotMove:
                    // Only the range is checked here; Steer decides which direction fits the
                    // answers.
                    if (c.a < 0 || c.a > 3 || c.b != 1) return Fail(i, "a Move out of range");
                    break;
                default:
                    break;
            }
        }
        return true;
    }

    bool Gates() {
        std::size_t actions = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const int slot = calls_[i].slot;
            // A GaugeC followed by PutTriple supplies that call's first argument and is not a gate
            // test, so it is passed over.
            if (slot == kSlotGaugeC && !Raised(i) && !Is(i + 1, kSlotPutTriple)) {
                if ((Value(i) > kGaugeBar) != Is(i + 1, kSlotGaugeA)) {
                    return Fail(i + 1, "GaugeA does not follow exactly a GaugeC above 50");
                }
            }
            if (slot == kSlotGaugeA) {
                if (!Is(i - 1, kSlotGaugeC) || Value(i - 1) <= kGaugeBar) {
                    return Fail(i, "GaugeA without a GaugeC above 50 before it");
                }
                if (!Raised(i) && (Value(i) > kGaugeBar) != Is(i + 1, kSlotGatedAction)) {
                    return Fail(i + 1, "GatedAction does not follow exactly a GaugeA above 50");
                }
            }
            if (slot == kSlotGatedAction) {
                // The value needs no second look: the previous step of the loop already required
                // the GaugeA answer to be above 50 for this call to follow.
                if (!Is(i - 1, kSlotGaugeA)) return Fail(i, "GatedAction without its test");
                if (++actions > kMaxGatedActions) return Fail(i, "more than ten GatedAction");
            }
        }
        return true;
    }

    bool Names() {
        for (std::size_t i = 0; i < size_; ++i) {
            const int slot = calls_[i].slot;
            if (slot == kSlotGetCellOccupant && !Raised(i)) {
                const bool empty = Name(i).empty();
                if (empty && Is(i + 1, kSlotGetName)) return Fail(i + 1, "GetName for no occupant");
                if (!empty && !Is(i + 1, kSlotGetName)) {
                    return Fail(i + 1, "no GetName after an occupant");
                }
            }
            if (slot == kSlotGetName) {
                if (!Is(i - 1, kSlotGetCellOccupant)) return Fail(i, "GetName out of place");
                if (Raised(i)) continue;
                // Compares the own name with the occupant name from the call just before, not with
                // an earlier reading, so a host that changes its name during the turn is still
                // judged by what it said for this occupant.
                const bool same = Name(i) == Name(i - 1);
                const Call next = At(i + 1);
                if (same && next.slot != kSlotGetCellOccupant && next.slot != kSlotGetCellLevel) {
                    return Fail(i + 1, "an occupant of the own kind treated as foreign");
                }
                if (!same && next.slot != kSlotGaugeB) {
                    return Fail(i + 1, "a foreign occupant passed over");
                }
            }
        }
        return true;
    }

    // Direction 1 reads (+1, 0) and the own cell; each other direction reads
    // its level and BestLevel. A direction is taken, which asks its level
    // once more, exactly when the level beats the other answer.
    bool LevelScan() {
        for (std::size_t i = 0; i + 1 < size_; ++i) {
            const Call& level = calls_[i];
            if (level.slot != kSlotGetCellLevel || Raised(i) || Raised(i + 1)) continue;
            const Call& against = calls_[i + 1];
            const bool first =
                level == Call{kSlotGetCellLevel, 1, 0} && against == Call{kSlotGetCellLevel, 0, 0};
            // The own cell is no direction, so its level followed by a read of cell 10 is not a
            // comparison of this scan.
            const bool other =
                !(level.a == 0 && level.b == 0) && against == Call{kSlotGetMemory, 10};
            if (!first && !other) continue;
            // A tie does not win. If (1, 0) answers 3 and the own cell 1, call i + 2 must ask (1,
            // 0) again; with 3 against 3 it must not.
            const bool beats = Value(i) > Value(i + 1);
            if (beats != (At(i + 2) == level)) {
                return Fail(i + 2, beats ? "a direction with the higher level not taken"
                                         : "a direction taken without the higher level");
            }
        }
        return true;
    }

    // The four tests of one SteerToTarget from start; end is its last call.
    // A failure inside it ends the parse there.
    bool Steer(std::size_t start, std::size_t& end) {
        // One row for each test: the memory cell holding the target, the position call for that
        // axis, whether the target must be greater or smaller, and the Move direction then due.
        struct Test {
            std::int32_t cell;
            int position;
            bool greater;
            std::int32_t direction;
        };
        static constexpr Test kTests[] = {{7, kSlotGetX, true, kOrgRaiseX},
                                          {7, kSlotGetX, false, kOrgLowerX},
                                          {8, kSlotGetY, true, kOrgRaiseY},
                                          {8, kSlotGetY, false, kOrgLowerY}};
        std::size_t i = start;
        for (const Test& test : kTests) {
            // Each test reads its target and position afresh, so a whole steering call takes 8
            // calls without a Move and up to 12 if the host's answers make every test hold.
            if (At(i) != Call{kSlotGetMemory, test.cell}) {
                return Fail(std::min(i, size_ - 1), "a steering test that does not read its cell");
            }
            end = i;
            // The raising call ends the parse successfully, since FailureEnds has already checked
            // what follows it.
            if (Raised(i)) return true;
            ++i;
            if (!Is(i, test.position)) {
                return Fail(std::min(i, size_ - 1), "a steering test that does not read its axis");
            }
            end = i;
            if (Raised(i)) return true;
            const std::int32_t target = Value(i - 1);
            const std::int32_t own = Value(i);
            // With target 5 and own position 3, the first test requires Move(kOrgRaiseX, 1). Equal
            // values satisfy neither test of an axis.
            if (test.greater ? target > own : target < own) {
                ++i;
                if (At(i) != Call{kSlotMove, test.direction, 1}) {
                    return Fail(std::min(i, size_ - 1),
                                "a steering test that holds, without its Move");
                }
                end = i;
                if (Raised(i)) return true;
            } else if (Is(i + 1, kSlotMove)) {
                return Fail(i + 1, "a Move from a steering test that does not hold");
            }
            ++i;
        }
        return true;
    }

    // Walks the turn from left to right and lets Steer consume whole steering calls. A Move or a
    // read of cell 8 that the walk meets itself therefore lies outside any of them.
    bool Steering() {
        std::optional<std::size_t> last;
        std::size_t i = 0;
        while (i < size_) {
            const Call& c = calls_[i];
            if (c == Call{kSlotGetMemory, 7}) {
                std::size_t end = i;
                if (!Steer(i, end)) return false;
                last = end;
                i = end + 1;
                continue;
            }
            if (c.slot == kSlotMove) return Fail(i, "a Move outside a steering test");
            if (c == Call{kSlotGetMemory, 8}) return Fail(i, "cell 8 read outside steering");
            ++i;
        }
        // Only Release may come after the last steering call: if that ends at call 18, Release is
        // call 19 and the size 20. A failed turn may stop before steering, so it is exempt.
        if (!turn_.failedAt && (!last || *last + 2 != size_)) {
            return Fail(size_ - 1, "the turn does not end with a whole steering call");
        }
        return true;
    }

    bool Fallback() {
        for (std::size_t i = 0; i + 1 < size_; ++i) {
            if (calls_[i] != Call{kSlotGetMemory, 10} || Raised(i)) continue;
            const Call next = calls_[i + 1];
            // The call after the read tells its purpose: a write to cell 7 starts a random target,
            // and GaugeC means the turn went on without one.
            const bool wandered = next.slot == kSlotSetMemory && next.a == 7;
            if (!wandered && next.slot != kSlotGaugeC) continue;  // a level scan read
            if ((Value(i) < kWanderBelow) != wandered) {
                return Fail(i + 1, wandered ? "a random target although BestLevel is 5 or more"
                                            : "no random target although BestLevel is below 5");
            }
            if (!wandered || draws_ == nullptr) continue;
            // The draw precedes the write that stores it, so the model advances even when that
            // write raised.
            const std::int32_t x = draws_->Next();
            if (next.b != x) {
                return Fail(i + 1, "the random X is not value " +
                                       std::to_string(draws_->Served() - 1) + " of the sequence, " +
                                       std::to_string(x));
            }
            // If storing X raised, the turn ended before Y was drawn, and taking a second value
            // here would put the model one step ahead for later turns.
            if (Raised(i + 1)) continue;
            const std::int32_t y = draws_->Next();
            if (At(i + 2) != Call{kSlotSetMemory, 8, y}) {
                return Fail(i + 2, "the random Y is not value " +
                                       std::to_string(draws_->Served() - 1) + " of the sequence, " +
                                       std::to_string(y));
            }
        }
        return true;
    }

    // Held by reference, so the record must outlive the checker; CheckTurnRules uses its Checker
    // only within one expression.
    const TurnRecord& turn_;
    const Trace& calls_;
    const std::size_t size_;
    // Not owned, and null when the random values are not to be checked.
    DrawModel* draws_;
    std::string message_;
};

}  // namespace

// Turns that share a model must be passed in the order they drew, because each check carries on
// from where the last one left the sequence.
std::string CheckTurnRules(const TurnRecord& turn, DrawModel* draws) {
    return Checker(turn, draws).Run();
}

}  // namespace torvasin::test
