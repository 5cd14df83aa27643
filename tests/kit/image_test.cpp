// The image reader on files made by hand, a few bytes each: the headers and
// tables it reads and nothing more.
#include "Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace torvasin::test {
namespace {

using host::ElfSymbol;
using host::ReadElfExports;
using host::ReadPeImage;

// Little-endian fields at fixed offsets of a file that grows to hold them.
class FileBytes {
public:
    FileBytes& Put(std::size_t offset, std::uint64_t value, int size) {
        if (bytes_.size() < offset + static_cast<std::size_t>(size)) {
            bytes_.resize(offset + static_cast<std::size_t>(size));
        }
        for (int i = 0; i < size; ++i) {
            bytes_[offset + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(value >> (8 * i));
        }
        return *this;
    }
    FileBytes& Text(std::size_t offset, const std::string& text) {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            Put(offset + i, i < text.size() ? static_cast<unsigned char>(text[i]) : 0, 1);
        }
        return *this;
    }
    std::size_t Size() const { return bytes_.size(); }
    void Truncate(std::size_t size) { bytes_.resize(size); }

    // Written to a file of that name in the current folder (the build's);
    // returns the name.
    std::string Write(const std::string& name) const {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()),
                  static_cast<std::streamsize>(bytes_.size()));
        return name;
    }

private:
    std::vector<unsigned char> bytes_;
};

// A PE32 image of headers only: no section, no export or import directory.
FileBytes PeHeaders(std::uint16_t characteristics) {
    constexpr std::size_t kPe = 0x40;
    constexpr std::size_t kOptional = kPe + 24;
    FileBytes file;
    file.Put(0, 0x5A4D, 2).Put(0x3C, kPe, 4);
    file.Put(kPe, 0x00004550, 4).Put(kPe + 4, 0x14C, 2);
    file.Put(kPe + 20, 224, 2).Put(kPe + 22, characteristics, 2);
    file.Put(kOptional, 0x10B, 2).Put(kOptional + 96 + 16 * 8 - 1, 0, 1);
    return file;
}

struct DllRow {
    std::uint16_t characteristics;
    bool dll;
};

void PrintTo(const DllRow& row, std::ostream* out) {
    *out << "characteristics " << row.characteristics << (row.dll ? ": a DLL" : ": no DLL");
}

class PeCharacteristicsTest : public ::testing::TestWithParam<DllRow> {};

// IMAGE_FILE_DLL is bit 13 (0x2000) of the file header's characteristics.
TEST_P(PeCharacteristicsTest, TheDllFlagIsBitThirteen) {
    const std::string path = PeHeaders(GetParam().characteristics)
                                 .Write("kit-pe-" + std::to_string(GetParam().characteristics));
    std::string error;
    const auto image = ReadPeImage(path, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->dll, GetParam().dll);
    EXPECT_EQ(image->machine, 0x14C);
    EXPECT_TRUE(image->exports.empty());
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Flags, PeCharacteristicsTest,
                         ::testing::Values(DllRow{0x2102, true}, DllRow{0x2000, true},
                                           DllRow{0x0102, false}, DllRow{0xDFFF, false},
                                           DllRow{0x0000, false}),
                         [](const auto& row) {
                             return "Characteristics" + std::to_string(row.param.characteristics);
                         });

// A PE32 image with one section at RVA 0x1000 (file offset 0x200) that
// holds an import directory: one library, imported by name (each entry a
// 2-byte hint, then the name) and by ordinal.
FileBytes PeWithImports(const std::string& library, const std::vector<std::string>& names,
                        std::uint16_t ordinal) {
    constexpr std::size_t kPe = 0x40;
    constexpr std::size_t kOptional = kPe + 24;
    constexpr std::size_t kSection = kOptional + 224;
    constexpr std::uint32_t kRva = 0x1000;
    constexpr std::size_t kRaw = 0x200;
    FileBytes file = PeHeaders(0x2102);
    file.Put(kPe + 6, 1, 2);
    file.Put(kSection + 8, 0x1000, 4).Put(kSection + 12, kRva, 4);
    file.Put(kSection + 16, 0x1000, 4).Put(kSection + 20, kRaw, 4);
    file.Put(kOptional + 96 + 8, kRva, 4).Put(kOptional + 96 + 12, 40, 4);
    // The descriptor, a null one after it, the lookup table, the names.
    const std::size_t lookup = 0x40;
    const std::size_t text = 0x80;
    file.Put(kRaw + 0, kRva + lookup, 4).Put(kRaw + 12, kRva + text, 4);
    file.Put(kRaw + 16, kRva + lookup, 4).Put(kRaw + 20 + 19, 0, 1);
    file.Text(kRaw + text, library);
    std::size_t at = text + 0x20;
    for (std::size_t i = 0; i < names.size(); ++i) {
        file.Put(kRaw + lookup + 4 * i, kRva + at, 4);
        file.Put(kRaw + at, 0x4B41 + i, 2).Text(kRaw + at + 2, names[i]);
        at += 2 + names[i].size() + 1 + 1;
    }
    file.Put(kRaw + lookup + 4 * names.size(), 0x80000000u | ordinal, 4);
    file.Put(kRaw + lookup + 4 * (names.size() + 1), 0, 4);
    file.Put(kRaw + 0x1000 - 1, 0, 1);
    return file;
}

// What a check of a plug-in's imports compares with the system's DLLs: the
// names as the loader looks them up, without the hint before each.
TEST(PeImportsTest, NamesWithoutTheirHintsAndOrdinalsByNumber) {
    const std::string path =
        PeWithImports("KERNEL32.dll", {"ExitProcess", "GetLastError"}, 17).Write("kit-pe-imports");
    std::string error;
    const auto image = ReadPeImage(path, error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->imports.size(), 1u);
    EXPECT_EQ(image->imports[0].library, "KERNEL32.dll");
    EXPECT_EQ(image->imports[0].functions,
              (std::vector<std::string>{"ExitProcess", "GetLastError", "#17"}));
    std::filesystem::remove(path);
}

// An ELF64 file of a dynamic symbol table and its strings, the table last.
struct ElfFile {
    FileBytes bytes;
    std::size_t lastSymbol = 0;  // offset of the table's last entry
};

struct Symbol {
    std::string name;
    unsigned binding;  // 0 local, 1 global, 2 weak
    unsigned type;     // 1 object, 2 function
    bool defined;
};

ElfFile ElfWithSymbols(const std::vector<Symbol>& symbols) {
    constexpr std::size_t kHeaders = 64;
    constexpr std::size_t kStrings = kHeaders + 3 * 64;
    ElfFile elf;
    FileBytes& file = elf.bytes;
    file.Put(0, 0x464C457F, 4).Put(4, 2, 1);
    file.Put(0x28, kHeaders, 8).Put(0x3A, 64, 2).Put(0x3C, 3, 2);

    std::size_t at = kStrings + 1;  // name 0 is the empty one
    std::vector<std::size_t> names;
    for (const Symbol& symbol : symbols) {
        names.push_back(at - kStrings);
        file.Text(at, symbol.name);
        at += symbol.name.size() + 1;
    }
    const std::size_t table = (at + 7) / 8 * 8;
    const std::size_t tableBytes = 24 * (symbols.size() + 1);  // entry 0 is null
    // Section 1: the strings; section 2: the symbols, linked to section 1.
    file.Put(kHeaders + 64 + 4, 3, 4).Put(kHeaders + 64 + 24, kStrings, 8);
    file.Put(kHeaders + 64 + 32, table - kStrings, 8);
    file.Put(kHeaders + 128 + 4, 11, 4).Put(kHeaders + 128 + 24, table, 8);
    file.Put(kHeaders + 128 + 32, tableBytes, 8).Put(kHeaders + 128 + 40, 1, 4);
    file.Put(table + tableBytes - 1, 0, 1);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::size_t entry = table + 24 * (i + 1);
        file.Put(entry, names[i], 4);
        file.Put(entry + 4, (symbols[i].binding << 4) | symbols[i].type, 1);
        file.Put(entry + 6, symbols[i].defined ? 1 : 0, 2);
        elf.lastSymbol = entry;
    }
    return elf;
}

std::vector<std::pair<std::string, bool>> Listed(const std::vector<ElfSymbol>& symbols) {
    std::vector<std::pair<std::string, bool>> listed;
    for (const ElfSymbol& symbol : symbols) listed.emplace_back(symbol.name, symbol.function);
    return listed;
}

const std::vector<Symbol> kSymbols = {
    {"Global", 1, 2, true}, {"Weak", 2, 2, true},       {"WeakData", 2, 1, true},
    {"Local", 0, 2, true},  {"Undefined", 1, 2, false}, {"WeakUndefined", 2, 2, false},
};
const std::vector<std::pair<std::string, bool>> kExported = {
    {"Global", true}, {"Weak", true}, {"WeakData", false}};

// Weak definitions leave the library as surely as global ones: template
// instantiations and inline functions are weak.
TEST(ElfExportsTest, DefinedGlobalAndWeakSymbols) {
    const std::string path = ElfWithSymbols(kSymbols).bytes.Write("kit-elf-symbols");
    std::string error;
    const auto symbols = ReadElfExports(path, error);
    ASSERT_TRUE(symbols) << error;
    EXPECT_EQ(Listed(*symbols), kExported);
    std::filesystem::remove(path);
}

// The fields the reader uses of the table's last entry (its name, type and
// section, up to byte 8) end the file: read; a byte less: a truncated file.
TEST(ElfExportsTest, AReadEndingAtTheEndOfTheFileIsInside) {
    ElfFile elf = ElfWithSymbols(kSymbols);
    elf.bytes.Truncate(elf.lastSymbol + 8);
    const std::string whole = elf.bytes.Write("kit-elf-whole");
    std::string error;
    const auto symbols = ReadElfExports(whole, error);
    ASSERT_TRUE(symbols) << error;
    EXPECT_EQ(Listed(*symbols), kExported);

    elf.bytes.Truncate(elf.lastSymbol + 7);
    const std::string cut = elf.bytes.Write("kit-elf-cut");
    EXPECT_FALSE(ReadElfExports(cut, error));
    EXPECT_EQ(error, "truncated file");
    std::filesystem::remove(whole);
    std::filesystem::remove(cut);
}

TEST(ImageTest, FilesOfAnotherKindAreRefusedWithAReason) {
    const std::string elf = ElfWithSymbols(kSymbols).bytes.Write("kit-elf-not-pe");
    std::string error;
    EXPECT_FALSE(ReadPeImage(elf, error));
    EXPECT_EQ(error, "no MZ header");
    const std::string pe = PeHeaders(0x2102).Write("kit-pe-not-elf");
    EXPECT_FALSE(ReadElfExports(pe, error));
    EXPECT_EQ(error, "not ELF64");
    std::filesystem::remove(elf);
    std::filesystem::remove(pe);
}

}  // namespace
}  // namespace torvasin::test
