// A plug-in library, loaded by path the way a host loads it, with its two
// exports found and its interface version checked.
#ifndef TORVASIN_ARENA_PLUGIN_H
#define TORVASIN_ARENA_PLUGIN_H

#include <memory>
#include <stdexcept>
#include <string>

#include "OrgInterface.h"

namespace torvasin::arena {

// Why a library cannot serve as the plug-in, in one line.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Plugin {
public:
    // Loads the library and checks it: the file exists and can be read, the
    // system loads it, it exports OrgRun and OrgRequiredVersion, and the
    // version is kOrgInterfaceVersion. Throws PluginError otherwise.
    static std::unique_ptr<Plugin> Load(const std::string& path);
    // Torvasin.so (Torvasin.dll on Windows) in the folder of the running
    // program.
    static std::string DefaultPath();

    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    OrgRunFn Run() const { return run_; }

private:
    explicit Plugin(void* handle) : handle_(handle) {}

    void* handle_;
    OrgRunFn run_ = nullptr;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_PLUGIN_H
