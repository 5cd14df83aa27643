// The plug-in libraries of a run: which library drives each kind, each
// file loaded once however many kinds it drives.
#ifndef TORVASIN_ARENA_LIBRARIES_H
#define TORVASIN_ARENA_LIBRARIES_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Library.h"
#include "OrgInterface.h"
#include "outputs/OutputFile.h"
#include "program/Options.h"

namespace torvasin::arena {

// The library that drives one kind: the path to load, the name the outputs
// give it (the path as given, "Torvasin" for the library beside the
// program) and the option that names it.
struct KindLibrary {
    std::string path;
    std::string label;
    std::string option;
};

// What drives each kind: the path given with --kind, else --plugin's, else
// the library beside the program; and the name the outputs give it.
std::vector<KindLibrary> KindLibraries(const Options& options);

// The files the kinds' libraries name, each once, as inputs for the check
// of two options naming one file; and the name the outputs give each kind's.
std::vector<NamedFile> LibraryFiles(const std::vector<KindLibrary>& kinds);
std::vector<std::string> Labels(const std::vector<KindLibrary>& kinds);
// How many files the kinds' libraries are, each counted once.
std::size_t DistinctFiles(const std::vector<KindLibrary>& kinds);

// The libraries of a run: each file loaded once, however many kinds it
// drives, and what each kind is driven by.
class Libraries {
public:
    // Loads and checks every library the kinds name; throws host::LoadError.
    explicit Libraries(const std::vector<KindLibrary>& kinds);
    ~Libraries();
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;
    // Per kind, its library's OrgRun.
    std::vector<OrgRunFn> Runs() const;
    std::size_t Count() const { return loaded_.size(); }
    // Unloads every library and loads it again, so that each module starts
    // afresh (its random sequence from the start); throws host::LoadError
    // or std::runtime_error.
    void Reload();
    // The libraries stay loaded until the process ends: a process whose
    // plug-ins may have left threads running does not unload them.
    void KeepLoaded() { kept_ = true; }

private:
    std::vector<std::string> paths_;
    std::vector<std::unique_ptr<host::Library>> loaded_;
    std::vector<std::size_t> ofKind_;
    bool kept_ = false;
};

}  // namespace torvasin::arena

#endif  // TORVASIN_ARENA_LIBRARIES_H
