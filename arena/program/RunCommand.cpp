#include "program/RunCommand.h"

#include <string_view>

#include "adapter/ProgramName.h"

namespace torvasin::arena {

std::string ShellWord(const std::string& word) {
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunCommand(const Options& options, std::uint64_t seed) {
    std::string command = kProgram;
    const auto add = [&command](const std::string& option, const std::string& value) {
        command += " " + option + " " + ShellWord(value);
    };
    add("--width", std::to_string(options.world.width));
    add("--height", std::to_string(options.world.height));
    add("--kinds", std::to_string(options.world.kinds));
    add("--organisms", std::to_string(options.world.perKind));
    add("--ticks", std::to_string(options.ticks));
    add("--seed", std::to_string(seed));
    if (!options.plugin.empty()) add("--plugin", options.plugin);
    for (const std::string& kind : options.kindOptions) add("--kind", kind);
    if (options.fail) {
        add("--fail-call", std::to_string(options.fail->turn.tick) + ":" +
                               std::to_string(options.fail->turn.organism + 1) + ":" +
                               std::to_string(options.fail->call));
    }
    return command + " --no-svg";
}

}  // namespace torvasin::arena
