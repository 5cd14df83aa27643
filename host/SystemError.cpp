/*
 * Turns system error codes into one-line reasons; ErrnoReason and WindowsReason both pass the
 * system's text through Tidy, which builds on OneLine.
 */
#include "SystemError.h"

#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::host {
namespace {

// A reason on one line, without a final period.
std::string Tidy(std::string text) {
    // Line breaks go first: in "denied.\r\n" the period is the last character, and can be dropped,
    // only once they are gone.
    text = OneLine(std::move(text));
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

}  // namespace

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ErrnoReason(int error) { return Tidy(std::strerror(error)); }

#if defined(_WIN32)
std::string WindowsReason(unsigned long code) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string reason;
    for (DWORD i = 0; i < length; ++i) {
        // "%1" to "%99": an insert left as it is by FORMAT_MESSAGE_IGNORE_INSERTS.
        if (text[i] == '%' && i + 1 < length && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // Stops on the insert's last digit, and the outer loop's step moves past it: for %12
            // at index 0, i ends at 2 and goes on at 3.
            ++i;
            while (i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
            reason += "the file";
        } else {
            reason += text[i];
        }
    }
    reason = Tidy(reason);
    // FormatMessageA returns length 0 when it finds no text for the code.
    if (reason.empty()) reason = "unknown error";
    return reason + " (error " + std::to_string(code) + ")";
}
#endif

}  // namespace torvasin::host
