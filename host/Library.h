// Libraries loaded the way a host loads a plug-in: by the path it is given,
// never searched for in the system's folders, with its exports found by
// name (and on Windows by ordinal), and unloaded and loaded again on demand.
#ifndef TORVASIN_HOST_LIBRARY_H
#define TORVASIN_HOST_LIBRARY_H

#include <memory>
#include <stdexcept>
#include <string>

#include "OrgInterface.h"

namespace torvasin::host {

class Library {
public:
    // Loads the file at path; Loaded() tells whether that worked and
    // Error() why not, in one line.
    explicit Library(std::string path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }
    // Unloads and loads the file again; the module starts afresh.
    void Unload();
    void Load();

    // An export by name; null when absent or not loaded.
    void* Symbol(const char* name) const;
#if defined(_WIN32)
    // An export by ordinal; null when absent.
    void* Ordinal(unsigned ordinal) const;
#endif
    // The file the system loaded, as the system names it.
    std::string LoadedFile() const;

    OrgRunFn Run() const { return reinterpret_cast<OrgRunFn>(Symbol("OrgRun")); }
    OrgRequiredVersionFn RequiredVersion() const {
        return reinterpret_cast<OrgRequiredVersionFn>(Symbol("OrgRequiredVersion"));
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::string error_;
};

// Why a library cannot serve as the plug-in, in one line.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library at path and checks it as a host does before its first
// turn: the file exists and can be read, the system loads it, it exports
// OrgRun and OrgRequiredVersion, and the version is kOrgInterfaceVersion.
// Throws PluginError otherwise, naming the file; host names the caller in
// the version message ("the arena provides 0x00040000").
std::unique_ptr<Library> LoadPlugin(const std::string& path, const std::string& host = "the host");

// Torvasin.so (Torvasin.dll on Windows) in the folder of the running
// program, where every program of the build finds the library it built.
std::string PluginBesideProgram();

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_LIBRARY_H
