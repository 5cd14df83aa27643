/*
 * Runs one turn of a plug-in and turns whatever escapes from it into a sentence. CallTurn passes
 * the run function to CallCatching, and only a failure goes on to Describe, which has one form for
 * Windows and one for elsewhere. RaiseArenaFailure is the other end: the slot and call number it
 * sends out are what Describe reads back.
 */
#include "TurnCall.h"

#include <cstdio>
#include <exception>

#include "CatchingCall.h"
#include "Slots.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::arena {
namespace {

std::string DescribeArenaFailure(int slot, std::uint32_t call) {
    return "the arena raised a failure in " + std::string(SlotName(slot)) + ", call " +
           std::to_string(call);
}

#if defined(_WIN32)
std::string Describe(const CaughtFailure& caught) {
    // Code and parameter count must both match before the parameters are read; anything else falls
    // through to the hexadecimal text.
    if (caught.code == kArenaFailureCode && caught.parameters.size() == 2) {
        return DescribeArenaFailure(static_cast<int>(caught.parameters[0]),
                                    static_cast<std::uint32_t>(caught.parameters[1]));
    }
    // The longest text is 23 characters of prefix and 8 digits, so 32 bytes with the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "structured exception 0x%08lX",
                  static_cast<unsigned long>(caught.code));
    return text;
}
#else
std::string Describe(const CaughtFailure& caught) {
    // Throwing the stored exception again is how its type is recovered. ArenaFailure has no base
    // class, so it needs a handler of its own.
    try {
        std::rethrow_exception(caught.exception);
    } catch (const ArenaFailure& failure) {
        return DescribeArenaFailure(failure.slot, failure.call);
    } catch (const std::exception& exception) {
        return std::string("exception: ") + exception.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}
#endif

}  // namespace

#if defined(_WIN32)
void RaiseArenaFailure(int slot, std::uint32_t call) {
    const ULONG_PTR parameters[] = {static_cast<ULONG_PTR>(slot), call};
    RaiseException(kArenaFailureCode, 0, 2, parameters);
    __builtin_unreachable();
}
#else
void RaiseArenaFailure(int slot, std::uint32_t call) { throw ArenaFailure{slot, call}; }
#endif

TurnOutcome CallTurn(OrgRunFn run, IOrganism* organism) {
    const CaughtFailure caught = CallCatching(run, organism);
    if (!caught.failed) return {};
    return {true, Describe(caught)};
}

}  // namespace torvasin::arena
