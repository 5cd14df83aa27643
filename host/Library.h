// Libraries loaded the way a host loads a plug-in: by the path it is given,
// never searched for in the system's folders, with its exports found by
// name (and on Windows by ordinal), and unloaded and loaded again on demand.
// A library that cannot be loaded or cannot serve throws LoadError.
//
// Natively, an organism written in Python (a path ending in ".py") is played
// by the Python plug-in beside the program (TorvasinPython.so, python/ in
// the source tree): loading the script loads that library and hands it the
// script, which it compiles and runs there and then, its imports with it,
// so that no file is opened during a turn; its OrgRun is the script's turn.
#ifndef TORVASIN_HOST_LIBRARY_H
#define TORVASIN_HOST_LIBRARY_H

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrgInterface.h"

namespace torvasin::host {

// Why a library cannot be loaded or cannot serve as the plug-in: one line
// that names the file ("plug-in 'x.so' does not export OrgRun").
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Library {
public:
    // Loads the file at path. Throws LoadError with the system's reason,
    // naming the file as "<role> '<path>'".
    explicit Library(std::string path, std::string role = "library");
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& Path() const { return path_; }
    // Unloads and loads the file again; the module starts afresh. Load
    // throws LoadError, and does nothing while the file is loaded.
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

    OrgRunFn Run() const {
        return script_ != nullptr ? script_ : reinterpret_cast<OrgRunFn>(Symbol("OrgRun"));
    }
    OrgRequiredVersionFn RequiredVersion() const {
        return reinterpret_cast<OrgRequiredVersionFn>(Symbol("OrgRequiredVersion"));
    }

private:
    std::string path_;
    std::string role_;
    void* handle_ = nullptr;
    bool loadedBefore_ = false;
    OrgRunFn script_ = nullptr;  // a Python script's turn, while loaded
};

// Whether the path names an organism written in Python (ends in ".py").
bool IsScript(std::string_view path);

// Loads the library at path and checks it as a host does before its first
// turn: the file exists and can be read, the system loads it, it exports
// OrgRun and OrgRequiredVersion, and the version is kOrgInterfaceVersion.
// Throws LoadError otherwise, naming the file as a plug-in; host names the
// caller in the version message ("the arena provides 0x00040000").
std::unique_ptr<Library> LoadPlugin(const std::string& path, const std::string& host = "the host");

// What keeps the file at path from being loaded before the system tries:
// "does not exist", "is a folder, not a library" or "cannot be read: "
// with the system's reason (a file the user may not read, or one in a
// folder the user may not enter); empty when it can be read.
std::string PluginFileProblem(const std::string& path);
// Throws that problem as a LoadError naming the plug-in, when there is one.
void CheckPluginFile(const std::string& path);

// The file name of a library on this platform: "name.dll" on Windows,
// "name.so" elsewhere.
std::string LibraryFile(std::string_view name);

// The running program's file. A library that hosts the programs inside
// another process (the Python module, inside Python) sets the program it
// stands for, so that the files beside it, the processes it starts and the
// commands it writes are that program's.
std::string ProgramFile();
void SetProgramFile(std::string path);

// The file of that name in the folder of the running program, where a
// program finds the libraries built beside it.
std::string BesideProgram(std::string_view file);

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_LIBRARY_H
