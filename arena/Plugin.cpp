/*
 * Opens a plug-in library and accepts it only when its exports and interface version fit. Load
 * checks the file first, so that common mistakes get a plain reason, then opens it through the
 * platform's loader, looks up both exports and asks the library for its version. Open, Close and
 * Find hide the difference between Windows and the other systems, so the rest handles a bare
 * pointer.
 */
#include "Plugin.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "SystemError.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace torvasin::arena {
namespace {

std::string Quoted(const std::string& path) { return "plug-in '" + path + "'"; }

#if defined(_WIN32)

// A path without a folder would make LoadLibrary search the system's
// folders; the arena loads the file it was given.
std::string SystemPath(const std::string& path) {
    return path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
}

void* Open(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(SystemPath(path).c_str());
    if (module == nullptr) {
        // Read at once, since a later system call may replace the code.
        error = WindowsReason(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}
void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
void* Find(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

#else

// A loader message may span several lines, but a PluginError is a single one. Line ends become
// spaces, and those left at the end are dropped.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// dlopen searches the library path for a name without a slash.
std::string SystemPath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

void* Open(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run;
    // RTLD_LOCAL keeps the library's symbols from serving others loaded later.
    void* handle = dlopen(SystemPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        error = OneLine(message == nullptr ? "unknown error" : message);
    }
    return handle;
}
void Close(void* handle) { dlclose(handle); }
void* Find(void* handle, const char* name) { return dlsym(handle, name); }

#endif

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::unique_ptr<Plugin> Plugin::Load(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;  // a path that cannot be examined counts as missing
    const fs::file_status file = fs::status(path, ignored);
    if (!fs::exists(file)) throw PluginError(Quoted(path) + " does not exist");
    // Tested before fopen, which can open a folder for reading on Linux.
    if (fs::is_directory(file)) throw PluginError(Quoted(path) + " is a folder, not a library");
    if (std::FILE* readable = std::fopen(path.c_str(), "rb")) {
        std::fclose(readable);
    } else {
        throw PluginError(Quoted(path) + " cannot be read: " + ErrnoReason(errno));
    }

    std::string error;
    void* handle = Open(path, error);
    if (handle == nullptr) throw PluginError(Quoted(path) + " cannot be loaded: " + error);
    // From here the object owns the handle, so a throw further down unloads the library again.
    std::unique_ptr<Plugin> plugin(new Plugin(handle));

    plugin->run_ = reinterpret_cast<OrgRunFn>(Find(handle, "OrgRun"));
    if (plugin->run_ == nullptr) throw PluginError(Quoted(path) + " does not export OrgRun");
    const auto version = reinterpret_cast<OrgRequiredVersionFn>(Find(handle, "OrgRequiredVersion"));
    if (version == nullptr) {
        throw PluginError(Quoted(path) + " does not export OrgRequiredVersion");
    }
    const std::uint32_t required = version();
    // Only an exact match passes; a newer version is refused as well.
    if (required != kOrgInterfaceVersion) {
        throw PluginError(Quoted(path) + " requires interface version " + Hex(required) +
                          "; the arena provides " + Hex(kOrgInterfaceVersion));
    }
    return plugin;
}

// The pointer that Run returns leads into the library, so the Plugin must outlive every use of it.
Plugin::~Plugin() { Close(handle_); }

std::string Plugin::DefaultPath() {
#if defined(_WIN32)
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::filesystem::path folder =
        std::filesystem::path(std::string(program, length)).parent_path();
    return (folder / "Torvasin.dll").string();
#else
    std::error_code error;
    // If the link cannot be read, the current folder is used: ./Torvasin.so.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return ((error ? std::filesystem::path(".") : program.parent_path()) / "Torvasin.so").string();
#endif
}

}  // namespace torvasin::arena
