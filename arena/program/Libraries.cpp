/*
 * Decides which plug-in library drives each kind and keeps those libraries loaded for a run.
 * KindLibraries lists one entry per kind, and the constructor of Libraries loads from that list,
 * giving kinds whose paths are the same file one module. paths_ and loaded_ run in parallel, and
 * ofKind_ holds, per kind, an index into both, which Runs follows to give each kind its function.
 */
#include "program/Libraries.h"

#include <algorithm>
#include <stdexcept>

#include "outputs/OutputFile.h"
#include "program/Emergency.h"

namespace torvasin::arena {

// Needs kindLibrary as Validate leaves it, one entry per kind: the length of that vector is the
// number of kinds here.
std::vector<KindLibrary> KindLibraries(const Options& options) {
    std::vector<KindLibrary> kinds;
    for (const std::string& named : options.kindLibrary) {
        if (!named.empty()) {
            kinds.push_back(
                {named, named, "--kind " + std::string(KindName(static_cast<int>(kinds.size())))});
        } else if (!options.plugin.empty()) {
            kinds.push_back({options.plugin, options.plugin, "--plugin"});
        } else {
            kinds.push_back(
                {host::BesideProgram(host::LibraryFile("Torvasin")), "Torvasin", "--plugin"});
        }
    }
    return kinds;
}

std::vector<NamedFile> LibraryFiles(const std::vector<KindLibrary>& kinds) {
    std::vector<NamedFile> files;
    for (const KindLibrary& kind : kinds) {
        // The option counts too: two kinds given one path by --kind stay two entries, while kinds
        // that fall back to --plugin share one.
        const bool listed = std::any_of(files.begin(), files.end(), [&](const NamedFile& file) {
            return file.option == kind.option && file.path == kind.path;
        });
        if (!listed) files.push_back({kind.option, kind.path, false});
    }
    return files;
}

std::vector<std::string> Labels(const std::vector<KindLibrary>& kinds) {
    std::vector<std::string> labels;
    for (const KindLibrary& kind : kinds) labels.push_back(kind.label);
    return labels;
}

std::size_t DistinctFiles(const std::vector<KindLibrary>& kinds) {
    std::vector<std::string> paths;
    for (const KindLibrary& kind : kinds) {
        const bool seen = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return SameFile(path, kind.path);
        });
        if (!seen) paths.push_back(kind.path);
    }
    return paths.size();
}

Libraries::Libraries(const std::vector<KindLibrary>& kinds) {
    for (const KindLibrary& kind : kinds) {
        std::size_t at = 0;
        while (at < paths_.size() && !SameFile(paths_[at], kind.path)) ++at;
        if (at == paths_.size()) {
            paths_.push_back(kind.path);
            emergency::NowLoading(kind.label.c_str(), KindName(static_cast<int>(ofKind_.size())));
            loaded_.push_back(host::LoadPlugin(kind.path, "the arena"));
            emergency::NowLoading(nullptr, nullptr);
        }
        // For the files a, b, a this becomes 0, 1, 0.
        ofKind_.push_back(at);
    }
}

Libraries::~Libraries() {
    // Threads a plug-in left running would run on in unmapped code.
    // They stay reachable, never unloaded, to the process's end (a leak
    // check at exit finds them held).
    if (kept_) {
        static auto* const keptForGood = new std::vector<host::Library*>();
        // release() takes the library out of its unique_ptr, which would otherwise delete it here.
        for (auto& library : loaded_) keptForGood->push_back(library.release());
    }
}

// Take these again after Reload: earlier pointers lead into modules that were unloaded.
std::vector<OrgRunFn> Libraries::Runs() const {
    std::vector<OrgRunFn> runs;
    for (const std::size_t at : ofKind_) runs.push_back(loaded_[at]->Run());
    return runs;
}

void Libraries::Reload() {
    emergency::NowLoading(paths_.empty() ? nullptr : paths_.front().c_str(), nullptr);
    for (const auto& library : loaded_) library->Unload();
    for (const auto& library : loaded_) {
        library->Load();
        // The file on disk may have changed since the first load, and Runs would then hand out a
        // null function.
        if (library->Run() == nullptr) {
            throw std::runtime_error("plug-in '" + library->Path() + "' no longer exports OrgRun");
        }
    }
    emergency::NowLoading(nullptr, nullptr);
}

}  // namespace torvasin::arena
