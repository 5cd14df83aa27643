// Reads a library file as the system's loader sees it: what a PE32 image
// exports and imports and which sections it has, and what an ELF64 file
// exports; and what a file is that this system cannot load as a library.
// For hosts, the validator's checks and the benchmark's size report.
#ifndef TORVASIN_HOST_IMAGE_H
#define TORVASIN_HOST_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvasin::host {

struct PeExport {
    std::string name;  // empty for an export by ordinal only
    std::uint32_t ordinal = 0;
    bool forwarder = false;
    bool code = false;  // the address lies in an executable section
};

struct PeImport {
    std::string library;
    std::vector<std::string> functions;
};

struct PeImage {
    std::uint16_t machine = 0;
    bool dll = false;
    bool noSeh = false;  // the image claims to have no exception handlers
    std::string moduleName;
    std::uint32_t ordinalBase = 0;
    std::uint32_t addressCount = 0;
    std::vector<PeExport> exports;  // in the order of the name table
    std::vector<PeImport> imports;
    std::vector<std::string> sectionNames;
    // Stripped: no COFF symbol table and no debug sections.
    bool symbolTable = false;
    std::uint64_t fileBytes = 0;

    // Sections that only an unstripped image has: ".debug*", and the long
    // names ("/4" and so on) that point into the symbol table's strings.
    std::vector<std::string> DebugSections() const;
};

// A PE32 image; nullopt with a reason in error when the file is not one.
std::optional<PeImage> ReadPeImage(const std::string& path, std::string& error);

// The data of a resource of a PE32 image, by numeric type and id, in its
// first language; nullopt with a reason in error when there is none.
std::optional<std::vector<unsigned char>> ReadPeResource(const std::string& path,
                                                         std::uint32_t type, std::uint32_t id,
                                                         std::string& error);

struct ElfSymbol {
    std::string name;
    bool function = false;
    bool weak = false;  // an inline function's or a template's, which the compiler emits
};

// The defined global and weak symbols of an ELF64 file's dynamic table.
std::optional<std::vector<ElfSymbol>> ReadElfExports(const std::string& path, std::string& error);

// What the file at path is, when it is plainly no library that this system
// loads: "a Windows DLL" natively, "an ELF shared object" on Windows, "not a
// library (a text file)". nullopt when it looks like one, or cannot be read
// (the loader then gives the system's reason).
std::optional<std::string> NotALibraryHere(const std::string& path);

}  // namespace torvasin::host

#endif  // TORVASIN_HOST_IMAGE_H
