// Writes the definitions of the replay baselines (GeneratedReplays.h) from
// the calls that the built library makes on each benchmark turn:
//   torvasin_bench_replays OUTPUT.cpp
// A turn that does not record cleanly is written all the same, with a
// warning: the benchmark run reports it and fails.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Library.h"
#include "Slots.h"
#include "TraceComparison.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

enum class Replay { kConstant, kFlow, kBound, kFloor };

// How far back an argument looks for the answer it comes from: the turn
// uses each answer within a few calls.
constexpr std::size_t kFlowWindow = 3;

// The arguments that carry a value (not an index, an offset or a direction).
bool IsValueArgument(int slot, int argument) {
    switch (slot) {
        case kSlotPutA:
        case kSlotPutB:
        case kSlotPutC:
        case kSlotPutMark:
        case kSlotPutTriple:
            return argument == 0;
        case kSlotSetMemory:
            return argument == 1;
        default:
            return false;
    }
}

// The numeric answers a turn reads; AddRef's and Release's are ignored.
bool IsRead(int slot) {
    const host::Result result = host::Slot(slot).result;
    return result != host::Result::kNone && result != host::Result::kText && slot != kSlotAddRef &&
           slot != kSlotRelease;
}

// The variable that holds the answer of call i: "v12".
std::string Variable(std::size_t call) {
    std::string name = std::to_string(call);
    name.insert(name.begin(), 'v');
    return name;
}

struct Source {
    std::size_t call;  // the index of the call that answered
    std::int32_t value;
};

// The expression that computes value from an answer, when one of the recent
// unused answers gives it: "v12", "Plus(v12, -1)", "v12 / 3".
std::optional<std::string> FromAnswer(std::int32_t value, const std::vector<Source>& recent,
                                      std::vector<bool>& used) {
    const auto name = [](const Source& source) { return Variable(source.call); };
    for (int form = 0; form < 3; ++form) {
        for (auto at = recent.rbegin(); at != recent.rend(); ++at) {
            if (used[at->call]) continue;
            const std::int64_t from = at->value;
            std::optional<std::string> expression;
            if (form == 0 && from == value) expression = name(*at);
            if (form == 1 && (from + 1 == value || from - 1 == value)) {
                expression = "Plus(" + name(*at);
                expression->append(from + 1 == value ? ", 1)" : ", -1)");
            }
            if (form == 2 && from >= 3 && from / 3 == value) expression = name(*at) + " / 3";
            if (expression) {
                used[at->call] = true;
                return expression;
            }
        }
    }
    return std::nullopt;
}

// The body of one replay of the recorded turn.
std::string Body(const Recording& recording, Replay replay) {
    const host::Trace& calls = recording.calls;
    const std::vector<std::size_t> random = support::RandomTargetWrites(calls);

    // First the arguments: which come from which answers. An answer feeds at
    // most one argument; the answers that feed none decide branches.
    std::vector<std::vector<std::string>> arguments(calls.size());
    std::vector<bool> used(calls.size(), false);
    std::vector<Source> recent;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const host::Call& call = calls[i];
        const host::SlotInfo& slot = host::Slot(call.slot);
        const std::int32_t values[] = {call.a, call.b, call.c};
        const bool randomWrite = std::find(random.begin(), random.end(), i) != random.end();
        for (int j = 0; j < slot.arguments; ++j) {
            std::optional<std::string> expression;
            if (replay != Replay::kConstant && IsValueArgument(call.slot, j) && !randomWrite) {
                expression = FromAnswer(values[j], recent, used);
            }
            std::string text = expression.value_or(std::to_string(values[j]));
            if (host::IsByteArgument(call.slot, j)) {
                text.insert(0, expression ? "static_cast<std::uint8_t>(" : "std::uint8_t{");
                text.append(expression ? ")" : "}");
            }
            arguments[i].push_back(text);
        }
        if (IsRead(call.slot)) {
            recent.push_back({i, recording.answers[i].Value(call.slot)});
            if (recent.size() > kFlowWindow) recent.erase(recent.begin());
        }
    }

    std::ostringstream out;
    std::string lastOccupant;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const host::Call& call = calls[i];
        const host::SlotInfo& slot = host::Slot(call.slot);
        std::string expression = std::string("o.") + slot.name + "(";
        for (std::size_t j = 0; j < arguments[i].size(); ++j) {
            if (j != 0) expression += ", ";
            expression += arguments[i][j];
        }
        expression += ")";
        const host::Answer& answer = recording.answers[i];
        out << "    ";
        if (replay == Replay::kConstant || slot.result == host::Result::kNone ||
            !(IsRead(call.slot) || slot.result == host::Result::kText)) {
            out << expression << ";\n";
        } else if (slot.result != host::Result::kText) {
            const std::string variable = Variable(i);
            out << "const auto " << variable << " = " << expression << ";\n";
            if (!used[i]) {
                out << "    if (" << variable << " != " << answer.Value(call.slot) << ") return;\n";
            }
        } else if (replay == Replay::kFlow || (replay == Replay::kBound && answer.Name().empty())) {
            out << "if (" << expression << (answer.text ? " == " : " != ") << "nullptr) return;\n";
            if (call.slot == kSlotGetCellOccupant) lastOccupant.clear();
        } else if (replay == Replay::kBound) {
            // The zero byte is copied, and compared up to the shorter name's.
            const std::size_t bytes = answer.Name().size() + 1;
            out << "{\n        const char* const text = " << expression << ";\n"
                << "        if (text == nullptr) return;\n";
            if (call.slot == kSlotGetCellOccupant) {
                lastOccupant = answer.Name();
                out << "        CopyKnown<" << bytes << ">(occupant, text);\n";
            } else {
                const bool same = answer.Name() == lastOccupant;
                out << "        CopyKnown<" << bytes << ">(own, text);\n"
                    << "        if (" << (same ? "!" : "") << "SameKnown<"
                    << std::min(bytes, lastOccupant.size() + 1) << ">(own, occupant)) return;\n";
            }
            out << "    }\n";
        } else if (call.slot == kSlotGetCellOccupant) {
            lastOccupant = answer.Name();
            out << "occupant.Assign(" << expression << ");\n    if ("
                << (lastOccupant.empty() ? "!" : "") << "occupant.Empty()) return;\n";
        } else {
            const bool same = answer.Name() == lastOccupant;
            out << "own.Assign(" << expression << ");\n    if (" << (same ? "!" : "")
                << "(own == occupant)) return;\n";
        }
    }
    return out.str();
}

// The length of the longest name the turn was handed.
std::size_t LongestName(const Recording& recording) {
    std::size_t longest = 0;
    for (const host::Answer& answer : recording.answers) {
        longest = std::max(longest, answer.Name().size());
    }
    return longest;
}

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::unique_ptr<host::Library> library;
    try {
        library = host::LoadPlugin(host::BesideProgram(host::LibraryFile("Torvasin")));
    } catch (const host::LoadError& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    const OrgRunFn run = library->Run();

    std::ostringstream out;
    out << "// Written by torvasin_bench_replays from the calls of " << library->LoadedFile()
        << ".\n// Do not edit: the build writes it again whenever the library changes.\n"
        << "#include <cstdint>\n\n#include \"GeneratedReplays.h\"\n#include \"KnownLength.h\"\n"
        << "#include \"NameCopy.h\"\n\n"
        << "namespace torvasin::bench {\nnamespace {\n\n"
        << "// A sum that wraps, as the turn's coordinate sums do.\n"
        << "std::int32_t Plus(std::int32_t base, std::int32_t delta) {\n"
        << "    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +\n"
        << "                                     static_cast<std::uint32_t>(delta));\n}\n";
    std::ostringstream table;
    for (const TurnCase& turnCase : Turns()) {
        const TurnLayout layout(turnCase);
        std::string error;
        const Recording recording = RecordTurn(layout, run, error);
        if (!error.empty()) std::fprintf(stderr, "%s: warning: %s\n", argv[0], error.c_str());
        const std::string id = turnCase.id;
        const std::size_t nameBytes = LongestName(recording) + 1;  // with the zero byte
        out << "\nvoid Constant_" << id << "(IOrganism& o) {\n"
            << Body(recording, Replay::kConstant) << "}\n"
            << "\nvoid Flow_" << id << "(IOrganism& o) {\n"
            << Body(recording, Replay::kFlow) << "}\n"
            << "\nvoid Bound_" << id << "(IOrganism& o) {\n"
            << "    [[maybe_unused]] alignas(16) char occupant[" << nameBytes << "];\n"
            << "    [[maybe_unused]] alignas(16) char own[" << nameBytes << "];\n"
            << Body(recording, Replay::kBound) << "}\n"
            << "\n// Leaves the names to the caller, which frees them on every way out.\n"
            << "void FloorTurn_" << id << "(IOrganism& o, NameCopy& occupant, NameCopy& own) {\n"
            << "    static_cast<void>(occupant);\n    static_cast<void>(own);\n"
            << Body(recording, Replay::kFloor) << "}\n"
            << "\nvoid Floor_" << id << "(IOrganism& o) {\n"
            << "    NameCopy occupant;\n    NameCopy own;\n"
            << "    FloorTurn_" << id << "(o, occupant, own);\n"
            << "    occupant.Clear();\n    own.Clear();\n}\n";
        table << "    {\"" << id << "\", &Constant_" << id << ", &Flow_" << id << ", &Bound_" << id
              << ", &Floor_" << id << ", " << recording.calls.size() << "},\n";
    }
    out << "\nconst GeneratedReplay kReplays[] = {\n"
        << table.str() << "};\n\n}  // namespace\n\n"
        << "const ReplaySet kGeneratedReplays = {kReplays, " << Turns().size()
        << "};\n\n}  // namespace torvasin::bench\n";

    // Replaced whole or not at all.
    const std::string output = argv[1];
    const std::string partial = output + ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << out.str();
        file.close();
        if (!file) {
            std::fprintf(stderr, "%s: %s: cannot write the file\n", argv[0], partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror((std::string(argv[0]) + ": " + output).c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace torvasin::bench

int main(int argc, char** argv) { return torvasin::bench::Main(argc, argv); }
