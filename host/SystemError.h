// The system's own reason for a failure, and the one form of every error
// text the kit and its programs print: a single line.
#ifndef TORVASIN_HOST_SYSTEM_ERROR_H
#define TORVASIN_HOST_SYSTEM_ERROR_H

#include <string>

namespace torvasin::host {

// The text on one line: line breaks and tabs become spaces, and trailing
// spaces are dropped.
std::string OneLine(std::string text);

// The C library's text for an errno value ("No space left on device").
std::string ErrnoReason(int error);

#if defined(_WIN32)
// The system's text for a Windows error code, without its trailing period,
// followed by the code: "Bad EXE format for the file (error 193)". Inserts
// such as %1 are not expanded by the system; they read "the file".
std::string WindowsReason(unsigned long code);
#endif

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_SYSTEM_ERROR_H
