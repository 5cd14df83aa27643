// One argument of a Windows command line, written so that a program that
// splits its command line the C runtime's way (CommandLineToArgvW's rules)
// reads it back as it was. Plain text on every platform, so that it can be
// tested anywhere; the hosts use it to start programs on Windows.
#ifndef TORVASIN_HOST_PROCESS_ARGUMENTS_H
#define TORVASIN_HOST_PROCESS_ARGUMENTS_H

#include <string>
#include <string_view>

namespace torvasin::host {

// In double quotes, each quote as \" and the backslashes before a quote
// (or before the closing quote) doubled: `a\"b` becomes `"a\\\"b"`.
std::string QuotedWindowsArgument(std::string_view argument);

// As it is when it is not empty and holds no blank or quote, else quoted
// (QuotedWindowsArgument).
std::string WindowsArgument(std::string_view argument);

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_PROCESS_ARGUMENTS_H
