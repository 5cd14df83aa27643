// Writes the definitions of the replay baselines (GeneratedReplays.h) from
// the calls that the built library makes on each benchmark turn:
//   torvasin_bench_replays OUTPUT.cpp
// A turn that does not record cleanly is written all the same, with a
// warning: the benchmark run reports it and fails.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "PluginLibrary.h"
#include "Turns.h"

namespace torvasin::bench {
namespace {

std::string Byte(std::int32_t value) { return "std::uint8_t{" + std::to_string(value) + "}"; }

// One recorded call as a statement on the interface.
std::string Statement(const RecordedCall& call) {
    const std::string a = std::to_string(call.a);
    const std::string b = std::to_string(call.b);
    const std::string c = std::to_string(call.c);
    switch (call.slot) {
        case kSlotAddRef:
            return "o.AddRef();";
        case kSlotRelease:
            return "o.Release();";
        case kSlotGaugeA:
            return "o.GaugeA();";
        case kSlotGaugeB:
            return "o.GaugeB();";
        case kSlotGaugeC:
            return "o.GaugeC();";
        case kSlotGetX:
            return "o.GetX();";
        case kSlotGetY:
            return "o.GetY();";
        case kSlotGetName:
            return "o.GetName();";
        case kSlotGetMark:
            return "o.GetMark();";
        case kSlotGetMemory:
            return "o.GetMemory(" + a + ");";
        case kSlotPutA:
            return "o.PutA(" + Byte(call.a) + ");";
        case kSlotPutB:
            return "o.PutB(" + a + ");";
        case kSlotPutC:
            return "o.PutC(" + Byte(call.a) + ");";
        case kSlotMove:
            return "o.Move(" + a + ", " + b + ");";
        case kSlotGatedAction:
            return "o.GatedAction();";
        case kSlotAttack:
            return "o.Attack();";
        case kSlotGetCellLevel:
            return "o.GetCellLevel(" + a + ", " + b + ");";
        case kSlotGetCellOccupant:
            return "o.GetCellOccupant(" + a + ", " + b + ");";
        case kSlotSetMemory:
            return "o.SetMemory(" + a + ", " + b + ");";
        case kSlotPutTriple:
            return "o.PutTriple(" + Byte(call.a) + ", " + b + ", " + c + ");";
        case kSlotPutMark:
            return "o.PutMark(" + a + ");";
        default:
            return "// slot " + std::to_string(call.slot) + " is never recorded";
    }
}

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    test::PluginLibrary library;
    const OrgRunFn run = library.Loaded() ? library.Run() : nullptr;
    if (run == nullptr) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", argv[0],
                     test::PluginLibrary::BuiltPath().c_str(), library.Error().c_str());
        return 1;
    }

    std::ostringstream out;
    out << "// Written by torvasin_bench_replays from the calls of " << library.LoadedFile()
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
        for (const RecordedCall& call : recording.calls) out << "    " << Statement(call) << "\n";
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
