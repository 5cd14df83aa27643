// Loading libraries: the one way a failure is told (LoadError, one line
// naming the file), and the library a program finds beside itself.
#include "Library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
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

// How often text occurs in message.
std::size_t Occurrences(const std::string& message, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = message.find(text); at != std::string::npos;
         at = message.find(text, at + 1)) {
        ++count;
    }
    return count;
}

struct VersionRow {
    const char* file;     // beside the program
    const char* refused;  // the version named, or null when it loads
};

void PrintTo(const VersionRow& row, std::ostream* out) { *out << row.file; }

class PluginVersionTest : public ::testing::TestWithParam<VersionRow> {};

// The interface has changed between versions: only the host's own, exactly,
// can play. An older one is refused as surely as a newer one.
TEST_P(PluginVersionTest, OnlyTheHostsOwnVersionLoads) {
    const std::string path = host::BesideProgram(host::LibraryFile(GetParam().file));
    const std::string message = LoadErrorOf([&] { host::LoadPlugin(path, "the kit"); });
    if (GetParam().refused == nullptr) {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_EQ(message, "plug-in '" + path + "' requires interface version " +
                               GetParam().refused + "; the kit provides 0x00040000");
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, PluginVersionTest,
                         ::testing::Values(VersionRow{"kit_version_00030000", "0x00030000"},
                                           VersionRow{"kit_version_00050000", "0x00050000"},
                                           VersionRow{"kit_version_00040001", "0x00040001"},
                                           VersionRow{"kit_version_00000000", "0x00000000"},
                                           VersionRow{"kit_version_00040000", nullptr}),
                         [](const auto& row) { return std::string(row.param.file); });

// The system's reason may begin with the path it was given; the message
// names the file once, in its own words, whichever way the path is written.
TEST(LibraryTest, ALoadErrorNamesTheFileOnce) {
    const std::string file = host::LibraryFile("kit-short");
    std::ofstream{file};  // empty: too short for any library
    const std::string absolute = std::filesystem::absolute(file).string();
    for (const std::string& path : {file, "./" + file, absolute}) {
        SCOPED_TRACE(path);
        const std::string message = LoadErrorOf([&] { host::LoadPlugin(path); });
        const std::string named = "plug-in '" + path + "' cannot be loaded: ";
        EXPECT_TRUE(StartsWith(message, named)) << message;
        EXPECT_EQ(Occurrences(message, file), 1u) << message;
        EXPECT_GT(message.size(), named.size()) << "the reason";
    }
    std::filesystem::remove(file);
}

// A file of another kind is named for what it is, not by the loader's
// words for its header: a host's user learns at once which file to give.
TEST(LibraryTest, AFileOfAnotherKindIsNamedForWhatItIs) {
    struct Row {
        const char* file;
        std::string bytes;
        const char* reason;
    };
    std::string pe(64, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 64;
    pe += std::string("PE\0\0", 4) + std::string("\x4c\x01", 2) + std::string(14, '\0') +
          std::string("\xe0\x00\x02\x21", 4) + std::string(256, '\0');
    std::string elf = std::string(
                          "\x7f"
                          "ELF\x02\x01\x01",
                          7) +
                      std::string(9, '\0') + std::string("\x03\x00\x3e\x00", 4) +
                      std::string(44, '\0');
    const Row rows[] = {
        {"kit-notes.txt", "A text file, not an organism.\n", "it is not a library (a text file)"},
        {"kit-empty.lib", "", "it is not a library (an empty file)"},
#if defined(_WIN32)
        {"kit-linux.so", elf,
         "it is an ELF shared object (a library for Linux), not a Windows DLL"},
#else
        {"kit-windows.dll", pe,
         "it is a Windows DLL, not a library for this system (torvasin-validate.exe and the "
         "Windows arena load it)"},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::ofstream(row.file, std::ios::binary) << row.bytes;
        EXPECT_EQ(LoadErrorOf([&] { host::LoadPlugin(row.file, "the kit"); }),
                  std::string("plug-in '") + row.file + "' cannot be loaded: " + row.reason);
        std::filesystem::remove(row.file);
    }
}

// A path is the user's text: a line break or other control byte in it is
// shown escaped, so the error stays one line on any terminal.
TEST(LibraryTest, ControlBytesInAPathReachNoErrorRaw) {
    const std::string missing = "kit-no\rsuch\nfile\x1b.so";
    EXPECT_EQ(LoadErrorOf([&] { host::LoadPlugin(missing); }),
              "plug-in 'kit-no\\x0dsuch\\x0afile\\x1b.so' does not exist");
#if !defined(_WIN32)
    // A file that exists under such a name (Windows allows none): the
    // system's reason, which names the path raw, is cut from it.
    const std::string file = "kit-carriage\rreturn.so";
    std::ofstream{file};
    const std::string message = LoadErrorOf([&] { host::LoadPlugin(file); });
    EXPECT_TRUE(StartsWith(message, "plug-in 'kit-carriage\\x0dreturn.so' cannot be loaded: "))
        << message;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_EQ(Occurrences(message, "return.so"), 1u) << message;
    std::filesystem::remove(file);
#endif
}

}  // namespace
}  // namespace torvasin::test
