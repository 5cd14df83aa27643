// The library: loaded, its exports, its version, its imports, loaded twice and again.
#include <algorithm>
#include <filesystem>

#include "Image.h"
#include "Slots.h"
#include "checks/Common.h"

namespace torvasin::validate {
namespace {

namespace fs = std::filesystem;

Verdict LibraryLoads(const Options& options) {
    try {
        // Unloaded again as the function returns, so a plug-in that fails while being unloaded
        // does so within this check. Only LoadError is caught: a SandboxError is no verdict on the
        // plug-in and goes on to the caller.
        const auto library = OpenPlugin(options.plugin, "plug-in");
        return Pass();
    } catch (const host::LoadError& error) {
        return Fail(error.what());
    }
}

Verdict LibraryExports(const Options& options) {
    Loaded loaded = Load(options.plugin);
    // Looks at the library, not at loaded.problem: a library that is there is examined even when
    // Load found something wrong, such as a missing OrgRun, so that both names can be reported
    // together. With no library, the problem must be set.
    if (loaded.library == nullptr) return *loaded.problem;
    std::string missing;
    for (const char* name : {"OrgRun", "OrgRequiredVersion"}) {
        if (loaded.library->Symbol(name) == nullptr)
            missing += missing.empty() ? name : std::string(" and ") + name;
    }
    if (!missing.empty()) return Fail("the plug-in does not export " + missing + " by name");
#if defined(_WIN32)
    // Both names are known to be found by now, so two null pointers cannot pass as a match here.
    if (loaded.library->Ordinal(1) != loaded.library->Symbol("OrgRun")) {
        return Fail("ordinal 1 is not OrgRun");
    }
    if (loaded.library->Ordinal(2) != loaded.library->Symbol("OrgRequiredVersion")) {
        return Fail("ordinal 2 is not OrgRequiredVersion");
    }
#endif
    return Pass();
}

Verdict LibraryVersion(const Options& options) {
    Loaded loaded = Load(options.plugin);
    if (loaded.library == nullptr) return *loaded.problem;
    const OrgRequiredVersionFn version = loaded.library->RequiredVersion();
    // Skipped rather than failed, so that one missing export is not counted as two failures.
    if (version == nullptr)
        return Skip("the plug-in does not export OrgRequiredVersion (see library.exports)");
    const std::uint32_t first = version();
    // Must be equal, not merely at least as high: a newer version fails as well.
    if (first != kOrgInterfaceVersion) {
        return Fail("OrgRequiredVersion returns " + Hex(first) +
                    "; hosts of this interface provide " + Hex(kOrgInterfaceVersion) +
                    " and refuse any other");
    }
    // The first call is already made, so i = 0 is call 2, and the message adds 2.
    for (int i = 0; i < 1000; ++i) {
        if (const std::uint32_t again = version(); again != first) {
            return Fail("OrgRequiredVersion returned " + Hex(first) + ", then " + Hex(again) +
                        " at call " + std::to_string(i + 2));
        }
    }
    return Pass();
}

// Takes its own copy of the name because it lowers it in place: Windows ignores case in DLL names,
// and an import table may say KERNEL32.dll. Only the Windows branch of LibraryImports calls it.
[[maybe_unused]] bool SystemDll(std::string name) {
    // The lambda takes unsigned char because std::tolower is undefined for a negative value, which
    // a plain char above 127 may be.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const kSystem[] = {
        "kernel32.dll", "kernelbase.dll", "ntdll.dll",    "msvcrt.dll",  "ucrtbase.dll",
        "user32.dll",   "gdi32.dll",      "advapi32.dll", "shell32.dll", "ole32.dll",
        "oleaut32.dll", "ws2_32.dll",     "winmm.dll",    "bcrypt.dll",  "crypt32.dll",
        "comctl32.dll", "comdlg32.dll",   "version.dll",  "shlwapi.dll", "psapi.dll",
        "dbghelp.dll",  "secur32.dll",    "rpcrt4.dll",   "imm32.dll",   "setupapi.dll",
        "iphlpapi.dll", "userenv.dll"};
    // Matches at the start of the name only. These are API sets, which the Windows loader maps to
    // the real system DLLs, so they are accepted by prefix and not listed one by one.
    if (name.rfind("api-ms-win-", 0) == 0) return true;
    return std::find(std::begin(kSystem), std::end(kSystem), name) != std::end(kSystem);
}

Verdict LibraryImports(const Options& options) {
#if !defined(_WIN32)
    // A Windows DLL is refused before any check runs (host::NotALibraryHere).
    (void)options;
    return Skip("for a Windows DLL only");
#else
    std::string error;
    // Works on the file without loading it, so it can name the reason even for an image that the
    // system's loader refuses.
    const auto image = host::ReadPeImage(options.plugin, error);
    if (!image) return Fail("the file is no PE32 image: " + error);
    if (image->machine != 0x14C)
        return Fail("the image is for machine " + Hex(image->machine) + ", not i386 (0x14C)");
    if (!image->dll) return Fail("the image is not marked as a DLL");
    std::string foreign;
    for (const auto& import : image->imports) {
        // Gathers every foreign DLL before failing, so that one run shows the author the whole
        // list.
        if (!SystemDll(import.library)) foreign += (foreign.empty() ? "" : ", ") + import.library;
    }
    if (!foreign.empty()) {
        return Fail("the DLL imports from " + foreign + ", which a user's machine does not have");
    }
    return Pass();
#endif
}

Verdict LibraryReload(const Options& options) {
    // The second plug-in needs a file of its own: asked for a path it has already loaded, the
    // system's loader gives back the same module, with the same globals, and nothing would be
    // loaded side by side.
    const fs::path original(options.plugin);
    // In the run's own folder, which the validator removes whatever the
    // plug-in did; the system's temporary folder for --in-process.
    const fs::path copy =
        (options.scratch.empty() ? fs::temp_directory_path() : fs::path(options.scratch)) /
        ("torvasin-validate-" + std::to_string(Mix(options.seed ^ SteadyMs()) % 1000000) + "-" +
         original.filename().string());
    std::error_code error;
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing, error);
    // A copy that cannot be made says nothing about the plug-in, hence a skip.
    if (error) return Skip("cannot copy the plug-in to " + copy.string() + ": " + error.message());
    // The run's folder goes with its copy; a process of its own removes
    // nothing, as its sandbox refuses it.
    struct Removed {
        fs::path path;
        // Runs on every way out, after the plug-ins below are unloaded, as they live in inner
        // blocks; Windows does not delete a DLL that is still loaded. An empty path means there is
        // nothing to remove. The error_code form keeps a failed removal from throwing out of a
        // destructor.
        ~Removed() {
            std::error_code ignored;
            if (!path.empty()) fs::remove(path, ignored);
        }
    } removed{options.scratch.empty() ? copy : fs::path()};
    // One turn in a fresh world with a fresh probe, so that each of the three turns starts alike
    // and a difference comes from the loading.
    const auto plays = [](OrgRunFn run, const char* which) -> std::optional<Verdict> {
        BoardPhase(std::string("the turn of ") + which);
        World world;
        Probe& probe = Probe::Make(world);
        const host::Outcome outcome = probe.Turn(run);
        if (auto problem = Unexpected(outcome, probe, std::string("in the turn of ") + which))
            return problem;
        // A turn that returns at once looks fine to Unexpected; the count of calls shows that the
        // organism did play.
        if (probe.calls == 0) return Fail(std::string(which) + " made no call in its turn");
        return std::nullopt;
    };
    try {
        auto first = OpenPlugin(original.string(), "plug-in");
        // Opened before either one plays, so both are in the process during both turns: damage
        // that loading the second does to the first shows in the first one's turn.
        auto second = OpenPlugin(copy.string(), "the copy of the plug-in");
        if (first->Run() == nullptr || second->Run() == nullptr)
            return Skip("the plug-in does not export OrgRun (see library.exports)");
        if (auto problem = plays(first->Run(), "the first copy, a second loaded beside it"))
            return *problem;
        if (auto problem = plays(second->Run(), "the second copy, loaded beside the first"))
            return *problem;
    } catch (const host::LoadError& loadError) {
        return Fail(loadError.what());
    }
    // A block of its own, because the end of the one above has unloaded both copies; with either
    // variable still alive, the original might never leave the process and this would be no new
    // load.
    try {
        auto again = OpenPlugin(original.string(), "plug-in");
        if (auto problem = plays(again->Run(), "the plug-in loaded again after unloading"))
            return *problem;
    } catch (const host::LoadError& loadError) {
        return Fail(std::string(loadError.what()) + " (loaded again after both were unloaded)");
    }
    return Pass();
}

// The symbols every ELF linker may define in a library.
[[maybe_unused]] bool LinkerSymbol(const std::string& name) {
    // Compared as whole names, so an export such as _end_turn still counts as the author's.
    static const char* const kLinker[] = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    return std::find_if(std::begin(kLinker), std::end(kLinker),
                        [&](const char* s) { return name == s; }) != std::end(kLinker);
}

Verdict LibraryExportList(const Options& options) {
    std::string error;
    std::vector<std::string> names;
#if defined(_WIN32)
    const auto image = host::ReadPeImage(options.plugin, error);
    // A table that cannot be read proves no extra export, so this is a skip, unlike in
    // LibraryImports, where an unreadable image is itself the failure.
    if (!image) return Skip("the export table cannot be read: " + error);
    for (const host::PeExport& e : image->exports) names.push_back(e.name);
#else
    const auto symbols = host::ReadElfExports(options.plugin, error);
    if (!symbols) return Skip("the export table cannot be read: " + error);
    for (const host::ElfSymbol& symbol : *symbols) {
        // Weak ones are the compiler's (inline functions of the standard
        // library's headers), not exports the author chose.
        if (!LinkerSymbol(symbol.name) && !symbol.weak) names.push_back(symbol.name);
    }
#endif
    std::string extra;
    std::size_t count = 0;
    for (const std::string& name : names) {
        if (name.empty() || name == "OrgRun" || name == "OrgRequiredVersion") continue;
        // The count goes on past five, but only five names are kept: with 7 extra exports the
        // message says 7, lists five and ends in ", ...".
        if (++count <= 5) extra += (extra.empty() ? "" : ", ") + name;
    }
    if (count == 0) return Pass();
    return Warn("the plug-in exports " + std::to_string(count) + " more than OrgRun and " +
                "OrgRequiredVersion: " + extra + (count > 5 ? ", ..." : ""));
}

// The last field follows how a check gets at the plug-in: kReadsFile for the two that only read
// the file, kLoadsAgain for the one that opens it several times, and none for those that load it
// once.
const Check kChecks[] = {
    {"library.loads", 1, "the system loads the plug-in (RTLD_NOW natively, LoadLibrary on Windows)",
     "a host that cannot load it cannot play it",
     "run the system's loader on it: ldd -r, or objdump -p for a DLL", LibraryLoads},
    {"library.exports", 1,
     "OrgRun and OrgRequiredVersion are exported by name, and in a DLL at ordinals 1 and 2",
     "hosts find the entry points by name or by ordinal",
     "export them with extern \"C\" and, for a DLL, a .def file: OrgRun = OrgRun@4 @1",
     LibraryExports},
    {"library.version", 1, "OrgRequiredVersion returns 0x00040000, on every call",
     "a host refuses a plug-in built against another version of the interface",
     "return kOrgInterfaceVersion from OrgInterface.h", LibraryVersion},
    {"library.imports", 1, "a DLL is PE32 for i386 and imports only from the system's DLLs",
     "a DLL that needs libgcc_s_dw2-1.dll or libstdc++-6.dll does not load on a user's machine",
     "link with -static-libgcc -static-libstdc++ (or -static); objdump -p lists the imports",
     LibraryImports, Confinement::kReadsFile},
    {"library.reload", 1,
     "two copies load side by side, each plays a turn, and it unloads and loads again",
     "hosts load several plug-ins at once and reload them between matches",
     "keep no process-wide state of your own at load: no named objects, files or environment",
     LibraryReload, Confinement::kLoadsAgain},
    {"library.export-list", 1,
     "the plug-in exports OrgRun and OrgRequiredVersion and nothing else "
     "(a warning otherwise)",
     "docs/organisms.md: exactly two exports; any other is a name that may meet a host's own",
     "build with -fvisibility=hidden and mark the two ORG_EXPORT; a DLL's .def file lists them "
     "alone",
     LibraryExportList, Confinement::kReadsFile},
};

}  // namespace

std::span<const Check> LibraryChecks() { return kChecks; }

}  // namespace torvasin::validate
