// The plug-in library, loaded by path as a host loads it.
#ifndef TORVASIN_TESTS_PLUGIN_LIBRARY_H
#define TORVASIN_TESTS_PLUGIN_LIBRARY_H

#include <string>

#include "OrgInterface.h"

namespace torvasin::test {

class PluginLibrary {
public:
    // The library this build made (Torvasin.so, or Torvasin.dll beside the
    // test program).
    static std::string BuiltPath();

    explicit PluginLibrary(std::string path = BuiltPath());
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void Unload();
    void Load();

    // An export by name; null when absent.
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

}  // namespace torvasin::test

#endif  // TORVASIN_TESTS_PLUGIN_LIBRARY_H
