// The validator's own program started again for one check, watched until it
// ends or is stopped, and how it ended.
#ifndef TORVASIN_VALIDATE_PROCESS_H
#define TORVASIN_VALIDATE_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace torvasin::validate {

struct Ending {
    bool exited = false;           // by exit (code), not by a signal or exception
    std::uint32_t code = 0;        // exit code; natively the signal when !exited
    std::string Describe() const;  // "exit status 3", "SIGSEGV", "exception 0xC0000005"
};

class Process {
public:
    // Starts this program with arguments; its output goes to the null device.
    // Throws std::runtime_error with the system's reason.
    Process(const std::vector<std::string>& arguments, host::sandbox::Kind kind);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // True with the ending once the process has ended; does not wait.
    bool Ended(Ending& ending);
    // Ends the process at once.
    void Kill();

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
    void* job_ = nullptr;  // its own, sandboxed: ends it with the validator
#else
    int pid_ = -1;
#endif
};

// The number of this process.
unsigned long ProcessNumber();

// This program's own file.
std::string ProgramFile();

}  // namespace torvasin::validate

#endif  // TORVASIN_VALIDATE_PROCESS_H
