// Writes the definitions of the replay baselines (GeneratedReplays.h) from
// the calls that the built library makes on each benchmark turn:
//   torvasin_bench_replays OUTPUT.cpp
// A turn that does not record cleanly is written all the same, with a
// warning: the benchmark run reports it and fails.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Library.h"
#include "Slots.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

// One recorded call as a statement on the interface, shaped by the slot
// table: "o.PutTriple(std::uint8_t{200}, 100, 100);".
std::string Statement(const host::Call& call) {
    const host::SlotInfo& slot = host::Slot(call.slot);
    if (!slot.used) return "// slot " + std::to_string(call.slot) + " is never recorded";
    std::string statement = std::string("o.") + slot.name + "(";
    const std::int32_t args[] = {call.a, call.b, call.c};
    for (int i = 0; i < slot.arguments; ++i) {
        const std::string value = std::to_string(args[i]);
        statement += i == 0 ? "" : ", ";
        statement += host::IsByteArgument(call.slot, i) ? "std::uint8_t{" + value + "}" : value;
    }
    return statement + ");";
}

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::unique_ptr<host::Library> library;
    try {
        library = host::LoadPlugin(host::PluginBesideProgram());
    } catch (const host::PluginError& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    const OrgRunFn run = library->Run();

    std::ostringstream out;
    out << "// Written by torvasin_bench_replays from the calls of " << library->LoadedFile()
        << ".\n// Do not edit: the build writes it again whenever the library changes.\n"
        << "#include <cstdint>\n\n#include \"GeneratedReplays.h\"\n\n"
        << "namespace torvasin::bench {\nnamespace {\n";
    std::ostringstream table;
    for (const TurnCase& turnCase : Turns()) {
        const TurnLayout layout(turnCase);
        std::string error;
        const Recording recording = RecordTurn(layout, run, error);
        if (!error.empty()) std::fprintf(stderr, "%s: warning: %s\n", argv[0], error.c_str());
        out << "\nvoid Replay_" << turnCase.id << "(IOrganism& o) {\n";
        for (const host::Call& call : recording.calls) out << "    " << Statement(call) << "\n";
        out << "}\n";
        table << "    {\"" << turnCase.id << "\", &Replay_" << turnCase.id << ", "
              << recording.calls.size() << "},\n";
    }
    out << "\n}  // namespace\n\nconst GeneratedReplay kGeneratedReplays[] = {\n"
        << table.str() << "};\nconst std::size_t kGeneratedReplayCount = " << Turns().size()
        << ";\n\n}  // namespace torvasin::bench\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}

}  // namespace
}  // namespace torvasin::bench

int main(int argc, char** argv) { return torvasin::bench::Main(argc, argv); }
