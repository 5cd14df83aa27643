// Loading libraries: the one way a failure is told (LoadError, one line
// naming the file), and the library a program finds beside itself.
#include "Library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace torvasin::test {
namespace {

using host::LoadError;

// The message of the LoadError that load throws; empty when none.
template <typename Load>
std::string LoadErrorOf(Load load) {
    try {
        load();
    } catch (const LoadError& error) {
        return error.what();
    }
    return {};
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST(LibraryTest, TheBuiltPlugInIsFoundBesideTheProgram) {
#if defined(_WIN32)
    EXPECT_EQ(host::LibraryFile("Torvasin"), "Torvasin.dll");
#else
    EXPECT_EQ(host::LibraryFile("Torvasin"), "Torvasin.so");
#endif
    const std::filesystem::path path = host::BesideProgram(host::LibraryFile("Torvasin"));
    EXPECT_EQ(path.filename(), host::LibraryFile("Torvasin"));
    EXPECT_TRUE(path.is_absolute()) << path;
    const auto plugin = host::LoadPlugin(path.string());
    EXPECT_NE(plugin->Run(), nullptr);
    EXPECT_EQ(std::filesystem::path(plugin->LoadedFile()).filename(), path.filename());
}

TEST(LibraryTest, AFileThatIsNoLibraryNamesItselfAndTheSystemsReason) {
    std::ofstream("kit-not-a-library.txt") << "not a library\n";
    for (const char* role : {"library", "plug-in"}) {
        const std::string message =
            LoadErrorOf([role] { host::Library library("kit-not-a-library.txt", role); });
        const std::string named = std::string(role) + " 'kit-not-a-library.txt' cannot be loaded: ";
        EXPECT_TRUE(StartsWith(message, named)) << message;
        EXPECT_GT(message.size(), named.size()) << "the reason";
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_EQ(LoadErrorOf([] { host::LoadPlugin("kit-no-such.lib"); }),
              "plug-in 'kit-no-such.lib' does not exist");
    EXPECT_EQ(LoadErrorOf([] { host::LoadPlugin("."); }), "plug-in '.' is a folder, not a library");
    std::filesystem::remove("kit-not-a-library.txt");
}

TEST(LibraryTest, LoadingAgainAfterTheFileIsGoneSaysSo) {
    const std::string copy = host::LibraryFile("kit-copy");
    std::filesystem::remove(copy);  // MinGW's copy_file does not overwrite
    std::filesystem::copy_file(host::BesideProgram(host::LibraryFile("Torvasin")), copy);
    host::Library library(copy);
    EXPECT_NE(library.Run(), nullptr);
    library.Unload();
    EXPECT_EQ(library.Run(), nullptr) << "nothing is found while unloaded";
    library.Load();
    EXPECT_NE(library.Run(), nullptr) << "loaded again";
    library.Unload();
    std::filesystem::remove(copy);
    const std::string message = LoadErrorOf([&] { library.Load(); });
    EXPECT_TRUE(StartsWith(message, "library '" + copy + "' cannot be loaded again: ")) << message;
}

}  // namespace
}  // namespace torvasin::test
