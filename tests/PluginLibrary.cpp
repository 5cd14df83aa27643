/*
 * Wraps one dynamic library behind a single handle, with LoadLibraryA on Windows and dlopen
 * elsewhere. The constructor loads at once and the destructor unloads; a null handle marks both a
 * failed load and an unloaded library, and the reason for a failed load is kept as text. Symbols
 * are looked up through the live handle, so their addresses must not be used after Unload.
 */
#include "PluginLibrary.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace torvasin::test {

std::string PluginLibrary::BuiltPath() { return TORVASIN_LIBRARY_PATH; }

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) { Load(); }

PluginLibrary::~PluginLibrary() { Unload(); }

#if defined(_WIN32)

void PluginLibrary::Load() {
    if (handle_ != nullptr) return;
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path_.c_str()));
    error_ = handle_ == nullptr ? "LoadLibrary failed with " + std::to_string(GetLastError()) : "";
}

void PluginLibrary::Unload() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* PluginLibrary::Ordinal(unsigned ordinal) const {
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::string PluginLibrary::LoadedFile() const {
    char file[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(handle_), file, MAX_PATH);
    return std::string(file, length);
}

#else

void PluginLibrary::Load() {
    if (handle_ != nullptr) return;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the exports from satisfying libraries loaded later.
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* message = handle_ == nullptr ? dlerror() : nullptr;
    error_ = message == nullptr ? "" : message;
}

void PluginLibrary::Unload() {
    if (handle_ != nullptr) dlclose(handle_);
    // Clearing the handle lets Load run again and makes a second Unload, such as the destructor's,
    // do nothing.
    handle_ = nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

std::string PluginLibrary::LoadedFile() const {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0) return {};
    return map->l_name;
}

#endif

}  // namespace torvasin::test
