/*
 * Rebuilds, from parsed options and one seed, a command line that can be pasted into a shell.
 * RunCommand starts with the program's file and passes each option's value through Word, which
 * quotes it with CmdWord or ShellWord. Word and RunShell branch on the same _WIN32 test, so the
 * shell named is the one quoted for; change them together.
 */
#include "program/RunCommand.h"

#include <filesystem>
#include <string_view>

#include "Library.h"
#include "ProcessArguments.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace torvasin::arena {
namespace {

// The running program's file, absolute.
std::string ProgramFile() {
    const std::string program = host::ProgramFile();
    // With an empty path the bare name stands in, which a shell looks up on its PATH.
    return program.empty() ? std::string("torvasin-arena") : program;
}

std::string Word(const std::string& word) {
#if defined(_WIN32)
    return CmdWord(word);
#else
    return ShellWord(word);
#endif
}

}  // namespace

std::string ShellWord(const std::string& word) {
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+@%";
    // An empty word needs its quotes, or the shell would drop the argument.
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    std::string quoted = "'";
    // Nothing escapes a quote inside single quotes, so each one closes them, adds \' and reopens
    // them: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CmdWord(const std::string& word) {
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+@\\";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    return host::QuotedWindowsArgument(word);
}

std::string RunFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

const char* RunShell() {
#if defined(_WIN32)
    return "cmd";
#else
    return "posix";
#endif
}

std::string RunCommand(const Options& options, std::uint64_t seed) {
    std::string command = Word(ProgramFile());
    const auto add = [&command](const std::string& option, const std::string& value) {
        command += " " + option + " " + Word(value);
    };
    add("--width", std::to_string(options.world.width));
    add("--height", std::to_string(options.world.height));
    add("--kinds", std::to_string(options.world.kinds));
    add("--organisms", std::to_string(options.world.perKind));
    add("--ticks", std::to_string(options.ticks));
    // The seed is the caller's, so one set of options serves every run of a batch.
    add("--seed", std::to_string(seed));
    if (!options.plugin.empty()) add("--plugin", options.plugin);
    for (const std::string& kind : options.kindOptions) add("--kind", kind);
    if (options.fail) {
        // The organism counts from 0 here and from 1 in the option: tick 5, organism 0, call 2
        // gives 5:1:2.
        add("--fail-call", std::to_string(options.fail->turn.tick) + ":" +
                               std::to_string(options.fail->turn.organism + 1) + ":" +
                               std::to_string(options.fail->call));
    }
    return command + " --no-svg";
}

}  // namespace torvasin::arena
