// What a built Torvasin.dll weighs and what it imports, read from the file.
#ifndef TORVASIN_BENCH_WINDOWS_LIBRARY_H
#define TORVASIN_BENCH_WINDOWS_LIBRARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "BinaryImage.h"

namespace torvasin::bench {

struct WindowsLibrary {
    std::string path;
    std::string error;  // empty when the file was read
    std::uint64_t bytes = 0;
    // Stripped: no COFF symbol table and no debug sections.
    bool symbolTable = false;
    std::vector<std::string> debugSections;
    std::vector<test::PeImport> imports;
};

WindowsLibrary ReadWindowsLibrary(const std::string& path);

}  // namespace torvasin::bench

#endif  // TORVASIN_BENCH_WINDOWS_LIBRARY_H
