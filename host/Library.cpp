/*
 * Loads plug-ins and finds the files they come from. A Library holds one loaded module from its
 * constructor to its destructor, with Open, Close and Find hiding the system's loader. For a
 * Python script it loads the Python plug-in found beside the program instead, and has that load
 * the script. LoadPlugin is the full path for a host: it checks the file, loads it, then requires
 * OrgRun and a matching interface version, and each step that fails throws LoadError.
 */
#include "Library.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Image.h"
#include "ScriptExports.h"
#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace torvasin::host {
namespace {

// The path as a message shows it: control bytes (a line break, a carriage
// return, an escape) as \xHH, so that the message stays one line.
std::string Quoted(const std::string& role, const std::string& path) {
    std::string shown;
    for (const char c : path) {
        // Where char is signed, a UTF-8 byte would be negative and pass for a control byte; the
        // cast prevents that and keeps the index into kHex in range. A tab is shown as \x09.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
            shown += c;
        }
    }
    return role + " '" + shown + "'";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

#if defined(_WIN32)

// A path without a folder would make LoadLibrary search the system's
// folders; a host loads the file it was given.
std::string SystemPath(const std::string& path) {
    // "plug.dll" becomes ".\plug.dll", while a path with a slash, a backslash or a drive's colon
    // stays as it is.
    return path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
}

void* Open(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(SystemPath(path).c_str());
    if (module == nullptr) {
        error = WindowsReason(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void* Find(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

#else

// dlopen searches the library path for a name without a slash.
std::string SystemPath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

void* Open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, rather than in the middle of a
    // turn. RTLD_LOCAL keeps one plug-in's symbols from being used to resolve another's.
    void* handle = dlopen(SystemPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror also clears it, so it is called once and its result kept.
        const char* message = dlerror();
        error = message == nullptr ? "unknown error" : message;
        // dlerror names the file first, raw; the reason alone, as on
        // Windows, and on one line.
        const std::string named = SystemPath(path) + ": ";
        if (error.compare(0, named.size(), named) == 0) error.erase(0, named.size());
        error = OneLine(error);
    }
    return handle;
}
void Close(void* handle) { dlclose(handle); }
void* Find(void* handle, const char* name) { return dlsym(handle, name); }

#endif

}  // namespace

Library::Library(std::string path, std::string role)
    : path_(std::move(path)), role_(std::move(role)) {
    // If this throws, the destructor does not run, so Load must close whatever it opened before it
    // throws.
    Load();
}

Library::~Library() { Unload(); }

// Does nothing while a module is loaded. After Unload it loads the same path afresh, and
// loadedBefore_ makes a failure say "again".
void Library::Load() {
    if (handle_ != nullptr) return;
    std::string error;
    const bool script = IsScript(path_);
    const std::string python = BesideProgram(LibraryFile("TorvasinPython"));
    handle_ = Open(script ? python : path_, error);
    if (handle_ != nullptr && script) {
        const auto load = reinterpret_cast<OrgScriptLoadFn>(Find(handle_, kOrgScriptLoad));
        // Zeroed so that it reads as an empty string even when nothing is written to it.
        char reason[512] = {};
        script_ = load == nullptr ? nullptr : load(path_.c_str(), reason, sizeof reason);
        if (script_ == nullptr) {
            error = load == nullptr ? "'" + python + "' does not export " + kOrgScriptLoad
                                    : OneLine(reason);
            // Without its script the Python plug-in is of no use; the null handle also leads to
            // the throw below.
            Close(handle_);
            handle_ = nullptr;
        }
    } else if (script) {
        // The message names the script, so the reason has to say that another file failed to load.
        error = "the Python plug-in " + error;
    }
    if (handle_ == nullptr) {
        // The loader's reason for a file of another kind ("invalid ELF
        // header", "bad EXE format") says less than what the file is.
        if (const auto what = script ? std::nullopt : NotALibraryHere(path_)) {
            error = "it is " + *what;
        }
        throw LoadError(Quoted(role_, path_) + " cannot be loaded" +
                        (loadedBefore_ ? " again: " : ": ") + error);
    }
    loadedBefore_ = true;
}

// The script goes first, since the function that unloads it lives in the module closed next. Both
// pointers end null, so a second call, such as the destructor's after an explicit Unload, does
// nothing. Function pointers taken from the library must not be used afterwards.
void Library::Unload() {
    if (handle_ != nullptr && script_ != nullptr) {
        if (const auto unload =
                reinterpret_cast<OrgScriptUnloadFn>(Find(handle_, kOrgScriptUnload))) {
            unload(script_);
        }
    }
    script_ = nullptr;
    if (handle_ != nullptr) Close(handle_);
    handle_ = nullptr;
}

// Null both when nothing is loaded and when the name is not exported.
void* Library::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : Find(handle_, name);
}

#if defined(_WIN32)
// GetProcAddress takes an ordinal in place of the name pointer, which is what the macro builds.
void* Library::Ordinal(unsigned ordinal) const {
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::string Library::LoadedFile() const {
    char file[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(handle_), file, MAX_PATH);
    return std::string(file, length);
}
#else
std::string Library::LoadedFile() const {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0) return {};
    return map->l_name;
}
#endif

std::unique_ptr<Library> LoadPlugin(const std::string& path, const std::string& host) {
    namespace fs = std::filesystem;
    const std::string plugin = Quoted("plug-in", path);
    // Comes before loading, so that a missing file or a folder is reported in plain words rather
    // than by the loader.
    CheckPluginFile(path);

    // The throws below unload the library again through the unique_ptr.
    auto library = std::make_unique<Library>(path, "plug-in");
    if (library->Run() == nullptr) throw LoadError(plugin + " does not export OrgRun");
    const OrgRequiredVersionFn version = library->RequiredVersion();
    if (version == nullptr) throw LoadError(plugin + " does not export OrgRequiredVersion");
    const std::uint32_t required = version();
    // Only the very same version is accepted; a newer or older one is refused before OrgRun is
    // ever called.
    if (required != kOrgInterfaceVersion) {
        throw LoadError(plugin + " requires interface version " + Hex(required) + "; " + host +
                        " provides " + Hex(kOrgInterfaceVersion));
    }
    return library;
}

void CheckPluginFile(const std::string& path) {
    const std::string problem = PluginFileProblem(path);
    if (!problem.empty()) throw LoadError(Quoted("plug-in", path) + " " + problem);
}

// Returns what follows the file's name in a message, or an empty string when the file can be
// opened for reading.
std::string PluginFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status file = fs::status(path, error);
    // Tested before error, because status may set error for a missing file too.
    if (file.type() == fs::file_type::not_found) return "does not exist";
    // Anything else that keeps the file from being looked up (a folder on
    // the way that may not be entered) is the system's reason.
    if (error) return "cannot be read: " + error.message();
    if (fs::is_directory(file)) return "is a folder, not a library";
    // Opening the file is the test of whether this process may read it; status alone does not
    // tell.
    if (std::FILE* readable = std::fopen(path.c_str(), "rb")) {
        std::fclose(readable);
        return {};
    }
    return "cannot be read: " + ErrnoReason(errno);
}

std::string LibraryFile(std::string_view name) {
#if defined(_WIN32)
    return std::string(name) + ".dll";
#else
    return std::string(name) + ".so";
#endif
}

bool IsScript(std::string_view path) {
#if defined(_WIN32)
    (void)path;
    return false;
#else
    // The name needs something before the suffix and case counts: "a.py" is a script, ".py" and
    // "a.PY" are not.
    return path.size() > 3 && path.substr(path.size() - 3) == ".py";
#endif
}

namespace {
// A static inside a function exists from its first use, so the path can be set even while other
// globals are being initialised.
std::string& StandsFor() {
    static std::string program;
    return program;
}
}  // namespace

void SetProgramFile(std::string path) { StandsFor() = std::move(path); }

std::string ProgramFile() {
    // A path given to SetProgramFile wins; setting an empty one brings back the system's answer.
    if (!StandsFor().empty()) return StandsFor();
#if defined(_WIN32)
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    return std::string(program, length);
#else
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty string, which BesideProgram takes as the current folder.
    return error ? std::string() : program.string();
#endif
}

std::string BesideProgram(std::string_view file) {
    const std::string program = ProgramFile();
    // For a program /opt/arena/host, the file "x.so" becomes /opt/arena/x.so.
    const std::filesystem::path folder =
        program.empty() ? std::filesystem::path(".") : std::filesystem::path(program).parent_path();
    return (folder / file).string();
}

}  // namespace torvasin::host
