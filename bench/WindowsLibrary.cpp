/*
 * Gathers the facts about a built PE file: its size from the file system, its imports from the
 * test reader, and its symbol table and debug sections from a short header walk of its own.
 * ReadWindowsLibrary takes these steps in that order and stops at the first that fails, returning
 * what it has so far. The walk holds the whole file in memory and checks each range with Has
 * before Read or Text touches it.
 */
#include "WindowsLibrary.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace torvasin::bench {
namespace {

class FileBytes {
public:
    explicit FileBytes(const std::string& path) {
        // A file that can't be opened leaves the data empty, so the first Has fails.
        std::ifstream in(path, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Has(std::size_t offset, std::size_t size) const {
        // Comparing with the remainder avoids offset + size, which could wrap; the first test
        // keeps the subtraction from going below zero.
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::uint32_t Read(std::size_t offset, std::size_t size) const {
        std::uint32_t value = 0;
        // Little-endian, so from the last byte down: 50 45 00 00 reads as 0x00004550.
        for (std::size_t i = size; i > 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(data_[offset + i - 1]);
        }
        return value;
    }
    std::string Text(std::size_t offset, std::size_t size) const {
        std::string text(data_.data() + offset, size);
        // A name that fills its field has no NUL; find then gives npos and the whole field is
        // kept.
        return text.substr(0, text.find('\0'));
    }

private:
    std::vector<char> data_;
};

// The COFF header's symbol table fields and the section names.
bool ReadSections(const std::string& path, WindowsLibrary& library) {
    const FileBytes file(path);
    if (!file.Has(0x3c, 4)) return false;
    const std::size_t pe = file.Read(0x3c, 4);
    if (!file.Has(pe, 24) || file.Read(pe, 4) != 0x00004550) return false;  // "PE\0\0"
    const std::size_t sectionCount = file.Read(pe + 6, 2);
    library.symbolTable = file.Read(pe + 12, 4) != 0 || file.Read(pe + 16, 4) != 0;
    const std::size_t optionalSize = file.Read(pe + 20, 2);
    // The signature takes 4 bytes and the COFF header 20; the section table follows the optional
    // header, whose size varies.
    std::size_t at = pe + 24 + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i, at += 40) {
        if (!file.Has(at, 40)) return false;
        const std::string name = file.Text(at, 8);
        // Long names ("/4" and so on) point into the symbol table's strings,
        // which only an unstripped image has; GNU ld names debug sections so.
        if (name.rfind(".debug", 0) == 0 || name.rfind("/", 0) == 0) {
            library.debugSections.push_back(name);
        }
    }
    return true;
}

}  // namespace

WindowsLibrary ReadWindowsLibrary(const std::string& path) {
    WindowsLibrary library;
    library.path = path;
    // With an error code a missing file is reported in the result instead of thrown.
    std::error_code error;
    library.bytes = std::filesystem::file_size(path, error);
    if (error) {
        library.error = error.message();
        return library;
    }
    std::optional<test::PeImage> image = test::ReadPeImage(path, library.error);
    if (!image) return library;
    library.imports = image->imports;
    if (!ReadSections(path, library)) library.error = "no PE header";
    return library;
}

}  // namespace torvasin::bench
