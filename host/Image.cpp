/*
 * Parses PE32 and ELF64 files from their raw bytes, without the system's loader. ReadImage takes
 * the whole file into a Bytes, whose numeric reads throw when they would pass the end; for a PE
 * file a Layout then checks the headers and collects the sections, through which every address
 * becomes a file offset. The three exported readers are function try blocks, so a std::exception
 * thrown at any depth ends as nullopt with its message in error. NotALibraryHere shares none of
 * this: it looks at the first 512 bytes, and at a PE header if they point to one, and answers in
 * words.
 */
#include "Image.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace torvasin::host {
namespace {

// A file that cannot be opened gives an empty vector, just as an empty file does; ReadImage turns
// both into one error.
std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian reads that refuse to run past the end of the file.
class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
    // Compares by subtraction because offset + size could wrap for offsets taken from a damaged
    // file. With 100 bytes, offset 98 and size 4 fail, since only 2 remain; offset 100 with size 0
    // passes.
    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::uint64_t Read(std::uint64_t offset, int size) const {
        if (!Has(offset, static_cast<std::uint64_t>(size)))
            throw std::out_of_range("truncated file");
        // Starts from the last byte, so the byte at the lowest offset ends up lowest: 4D 5A reads
        // as 0x5A4D. A size of 8 is the most that value holds.
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) |
                    data_[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
        return value;
    }
    std::uint32_t U32(std::uint64_t offset) const {
        return static_cast<std::uint32_t>(Read(offset, 4));
    }
    std::uint16_t U16(std::uint64_t offset) const {
        return static_cast<std::uint16_t>(Read(offset, 2));
    }
    std::uint64_t U64(std::uint64_t offset) const { return Read(offset, 8); }
    // Unlike the numeric reads this does not throw: an offset at or past the end gives an empty
    // string, and text without a closing zero stops at the end of the file.
    std::string Text(std::uint64_t offset) const {
        std::string text;
        for (auto at = static_cast<std::size_t>(offset); at < data_.size() && data_[at] != 0;
             ++at) {
            text.push_back(static_cast<char>(data_[at]));
        }
        return text;
    }
    // At most limit bytes from offset, up to the first zero.
    std::string Text(std::uint64_t offset, std::size_t limit) const {
        // All limit bytes must be in the file, even when the text ends sooner.
        if (!Has(offset, limit)) throw std::out_of_range("truncated file");
        const auto* from = data_.data() + offset;
        const std::string text(from, from + limit);
        // Without a zero, find gives npos and substr keeps all limit bytes, as for a section name
        // that fills its 8 bytes.
        return text.substr(0, text.find('\0'));
    }
    bool Empty() const { return data_.empty(); }
    std::uint64_t Size() const { return data_.size(); }

private:
    std::vector<unsigned char> data_;
};

// One entry of the section table. address and size describe the section in memory, fileOffset
// where its data starts in the file.
struct Section {
    std::uint32_t address;
    std::uint32_t size;
    std::uint32_t fileOffset;
    std::uint32_t characteristics;
};

constexpr std::uint32_t kSectionExecute = 0x20000000;

// The headers of a PE32 image and its sections, with addresses mapped to
// file offsets.
struct Layout {
    // These three are offsets in the file, not addresses: the PE signature, the optional header
    // and the table of data directories.
    std::uint32_t pe = 0;
    std::uint32_t optional = 0;
    std::uint32_t directories = 0;
    std::vector<Section> sections;

    explicit Layout(const Bytes& file) {
        if (file.U16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
        pe = file.U32(0x3C);
        if (file.U32(pe) != 0x00004550) throw std::runtime_error("no PE signature");
        // Skips the 4-byte signature and the 20-byte file header.
        optional = pe + 24;
        // The 64-bit format has another magic number and places its directories elsewhere, so the
        // fixed offset of 96 holds only after this check.
        if (file.U16(optional) != 0x10B) throw std::runtime_error("not a PE32 image");
        directories = optional + 96;
        const std::uint16_t sectionCount = file.U16(pe + 6);
        // The section table follows the optional header, whose size is stored at pe + 20. With pe
        // at 0x80 and a size of 0xE0, optional is 0x98 and the table starts at 0x178; each entry
        // takes 40 bytes.
        for (std::uint32_t i = 0, at = optional + file.U16(pe + 20); i < sectionCount;
             ++i, at += 40) {
            // The order is that of Section's fields, not of the file, where the size (at 8) comes
            // before the address (at 12).
            sections.push_back(
                {file.U32(at + 12), file.U32(at + 8), file.U32(at + 20), file.U32(at + 36)});
        }
    }
    // Returns the first section that holds the address, or null for one in the headers or in a
    // gap. The pointer is into sections and lives no longer than the Layout.
    const Section* SectionOf(std::uint32_t rva) const {
        for (const Section& s : sections) {
            // The first comparison keeps the unsigned subtraction from wrapping below the
            // section's start.
            if (rva >= s.address && rva - s.address < s.size) return &s;
        }
        return nullptr;
    }
    std::uint64_t Offset(std::uint32_t rva) const {
        const Section* s = SectionOf(rva);
        if (s == nullptr) throw std::runtime_error("address outside every section");
        // A section at address 0x2000 with its data at 0x600 maps 0x2010 to 0x610. The sum is made
        // in 64 bits so that it cannot wrap; whether the bytes exist is checked by the read that
        // follows.
        return std::uint64_t{s->fileOffset} + (rva - s->address);
    }
};

Bytes ReadImage(const std::string& path) {
    Bytes file(ReadFile(path));
    if (file.Empty()) throw std::runtime_error("cannot read " + path);
    return file;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::string& path, std::string& error) try {
    const Bytes file = ReadImage(path);
    const Layout layout(file);
    const std::uint32_t pe = layout.pe;
    const std::uint32_t optional = layout.optional;
    const std::uint32_t directories = layout.directories;

    PeImage image;
    image.fileBytes = file.Size();
    image.machine = file.U16(pe + 4);
    // Either a table offset or a symbol count that is not zero marks the image as having symbols.
    image.symbolTable = file.U32(pe + 12) != 0 || file.U32(pe + 16) != 0;
    image.dll = (file.U16(pe + 22) & 0x2000) != 0;
    image.noSeh = (file.U16(optional + 70) & 0x0400) != 0;
    // Walks the section table a second time because Layout keeps no names. The bounds match the
    // constructor's walk, so the names stand in the same order as layout.sections.
    for (std::uint32_t i = 0, at = optional + file.U16(pe + 20); i < layout.sections.size();
         ++i, at += 40) {
        image.sectionNames.push_back(file.Text(at, 8));
    }
    auto sectionOf = [&](std::uint32_t rva) { return layout.SectionOf(rva); };
    auto offset = [&](std::uint32_t rva) { return layout.Offset(rva); };
    const std::uint32_t exportRva = file.U32(directories);
    const std::uint32_t exportSize = file.U32(directories + 4);
    // A zero address means that the image has no export directory; the export fields then keep
    // their defaults.
    if (exportRva != 0) {
        const std::uint64_t dir = offset(exportRva);
        image.moduleName = file.Text(offset(file.U32(dir + 12)));
        image.ordinalBase = file.U32(dir + 16);
        // This is the length of the address table, which can differ from the number of names
        // walked below.
        image.addressCount = file.U32(dir + 20);
        const std::uint32_t nameCount = file.U32(dir + 24);
        const std::uint32_t addresses = file.U32(dir + 28);
        const std::uint32_t names = file.U32(dir + 32);
        const std::uint32_t ordinals = file.U32(dir + 36);
        for (std::uint32_t i = 0; i < nameCount; ++i) {
            // The name and ordinal tables run in parallel: entry i of the second is an index into
            // the address table, not yet the public ordinal. With base 1, an index of 2 reads the
            // address at addresses + 8 and is reported as ordinal 3.
            const std::uint16_t index = file.U16(offset(ordinals) + 2u * i);
            const std::uint32_t target = file.U32(offset(addresses) + 4u * index);
            const Section* section = sectionOf(target);
            // An address inside the export directory itself leads to the text of a forwarder
            // rather than to code, hence the range test against the directory's own address and
            // size.
            image.exports.push_back(
                {file.Text(offset(file.U32(offset(names) + 4u * i))), image.ordinalBase + index,
                 target >= exportRva && target - exportRva < exportSize,
                 section != nullptr && (section->characteristics & kSectionExecute) != 0});
        }
    }

    const std::uint32_t importRva = file.U32(directories + 8);
    if (importRva != 0) {
        // Descriptors are 20 bytes each and end with one whose name is zero. If that end is
        // missing, the walk stops when a read leaves the file and throws.
        for (std::uint64_t at = offset(importRva);; at += 20) {
            const std::uint32_t lookup = file.U32(at);
            const std::uint32_t name = file.U32(at + 12);
            const std::uint32_t thunks = file.U32(at + 16);
            if (name == 0) break;
            PeImport import{file.Text(offset(name)), {}};
            // The lookup table is preferred, but an image may leave it zero; the thunk table in
            // the file then lists the same functions. Either list ends with a zero entry.
            for (std::uint64_t entry = offset(lookup != 0 ? lookup : thunks);; entry += 4) {
                const std::uint32_t value = file.U32(entry);
                if (value == 0) break;
                // By ordinal (high bit set) or by name, after a 2-byte hint.
                std::string function = "#";
                if ((value & 0x80000000u) != 0) {
                    // Only the low 16 bits are the ordinal: 0x80000011 becomes "#17".
                    function.append(std::to_string(value & 0xFFFFu));
                } else {
                    function = file.Text(offset(value) + 2);
                }
                import.functions.push_back(function);
            }
            image.imports.push_back(std::move(import));
        }
    }
    return image;
} catch (const std::exception& e) {
    // A failure part of the way through drops the image built so far; the caller gets no partial
    // result.
    error = e.what();
    return std::nullopt;
}

std::vector<std::string> PeImage::DebugSections() const {
    std::vector<std::string> debug;
    for (const std::string& name : sectionNames) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (name.rfind(".debug", 0) == 0 || name.rfind("/", 0) == 0) debug.push_back(name);
    }
    return debug;
}

std::optional<std::vector<unsigned char>> ReadPeResource(const std::string& path,
                                                         std::uint32_t type, std::uint32_t id,
                                                         std::string& error) try {
    const Bytes file = ReadImage(path);
    const Layout layout(file);
    const std::uint32_t root = layout.directories + 2 * 8;  // the resource directory
    if (file.U32(root) == 0) throw std::runtime_error("no resource directory");
    // Table offsets within the resource directory count from here, while the data's own position
    // is an ordinary image address.
    const std::uint64_t base = layout.Offset(file.U32(root));
    // The entry of a directory table with this id, as an offset from base;
    // the language level takes the first entry.
    auto entry = [&](std::uint64_t table, std::optional<std::uint32_t> wanted) {
        // Entries with names come before those with numbers, so starting at named skips them. An
        // entry is 8 bytes, after the table's 16-byte header: its id, then the offset of what it
        // leads to.
        const std::uint32_t named = file.U16(table + 12);
        const std::uint32_t count = named + file.U16(table + 14);
        for (std::uint32_t i = named; i < count; ++i) {
            const std::uint64_t at = table + 16 + 8u * i;
            if (!wanted || file.U32(at) == *wanted) return std::uint64_t{file.U32(at + 4)};
        }
        throw std::runtime_error("no resource " + std::to_string(type) + "/" + std::to_string(id));
    };
    // Three levels lead to the data: type, id, language. The high bit of an offset marks a further
    // table and is masked off, so 0x80000018 means the table at base + 0x18. The language entry
    // leads to a data entry instead and is used unmasked.
    const std::uint64_t byType = entry(base, type);
    const std::uint64_t byId = entry(base + (byType & 0x7FFFFFFFu), id);
    const std::uint64_t data = base + entry(base + (byId & 0x7FFFFFFFu), std::nullopt);
    const std::uint64_t at = layout.Offset(file.U32(data));
    std::vector<unsigned char> bytes;
    // Copies byte by byte through Read, so a size that runs past the end of the file throws
    // instead of being reserved up front.
    for (std::uint32_t i = 0, size = file.U32(data + 4); i < size; ++i) {
        bytes.push_back(static_cast<unsigned char>(file.Read(at + i, 1)));
    }
    return bytes;
} catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
}

std::optional<std::vector<ElfSymbol>> ReadElfExports(const std::string& path,
                                                     std::string& error) try {
    const Bytes file = ReadImage(path);
    // The word is the bytes 7F 45 4C 46, "\x7F" and "ELF", read as little-endian; the byte at 4 is
    // 2 for a 64-bit file.
    if (file.U32(0) != 0x464C457F || file.Read(4, 1) != 2) throw std::runtime_error("not ELF64");
    const std::uint64_t sectionTable = file.U64(0x28);
    const std::uint16_t entrySize = file.U16(0x3A);
    const std::uint16_t count = file.U16(0x3C);
    auto header = [&](std::uint64_t i) { return sectionTable + i * entrySize; };

    std::vector<ElfSymbol> symbols;
    for (std::uint16_t i = 0; i < count; ++i) {
        constexpr std::uint32_t kDynamicSymbols = 11;
        if (file.U32(header(i) + 4) != kDynamicSymbols) continue;
        const std::uint64_t table = file.U64(header(i) + 24);
        const std::uint64_t size = file.U64(header(i) + 32);
        // The word at 40 of the symbol section's header is the index of its string table's
        // section, whose file offset is then read at 24.
        const std::uint64_t strings = file.U64(header(file.U32(header(i) + 40)) + 24);
        // A symbol takes 24 bytes; a shorter remainder at the end is ignored.
        for (std::uint64_t at = table; at + 24 <= table + size; at += 24) {
            const auto info = static_cast<unsigned>(file.Read(at + 4, 1));
            const std::uint16_t sectionIndex = file.U16(at + 6);
            // The high four bits are the binding, the low four the type: 0x12 is a global
            // function, 0x22 a weak one.
            const unsigned binding = info >> 4;
            // Section index 0 marks a symbol that the file needs from elsewhere, not one it
            // exports.
            if (sectionIndex == 0 || (binding != 1 && binding != 2)) continue;
            symbols.push_back(
                {file.Text(strings + file.U32(at)), (info & 0xFu) == 2, binding == 2});
        }
    }
    return symbols;
} catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
}

}  // namespace torvasin::host

namespace torvasin::host {

std::optional<std::string> NotALibraryHere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char head[512] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) return "not a library (an empty file)";
    // 18 bytes reach through the type field at 16 and 17, read further down. The literal is split
    // because \x would take the E as another hex digit.
    const bool elf = got >= 18 && std::memcmp(head,
                                              "\x7F"
                                              "ELF",
                                              4) == 0;
    bool pe = false, peDll = false;
    if (got >= 64 && head[0] == 'M' && head[1] == 'Z') {
        // The PE header's offset, and its characteristics' DLL bit.
        std::uint32_t at = 0;
        for (int i = 3; i >= 0; --i) at = (at << 8) | head[0x3C + i];
        // Opens the file again because the PE header may lie beyond the 512 bytes in head.
        std::ifstream again(path, std::ios::binary);
        unsigned char header[24] = {};
        again.seekg(at);
        again.read(reinterpret_cast<char*>(header), sizeof header);
        if (again.gcount() == sizeof header && std::memcmp(header, "PE\0\0", 4) == 0) {
            pe = true;
            // Byte 23 is the high half of the characteristics, so 0x20 here is the 0x2000 bit that
            // ReadPeImage tests.
            peDll = (header[23] & 0x20) != 0;
        }
    }
#if defined(_WIN32)
    if (pe)
        return peDll ? std::nullopt : std::optional<std::string>("a Windows program, not a DLL");
    if (elf) {
        const unsigned type = head[16] | (head[17] << 8);
        return std::string(type == 3 ? "an ELF shared object" : "an ELF file") +
               " (a library for Linux), not a Windows DLL";
    }
#else
    if (elf) return std::nullopt;
    if (pe) {
        return peDll ? "a Windows DLL, not a library for this system (torvasin-validate.exe and "
                       "the Windows arena load it)"
                     : "a Windows program, not a library";
    }
#endif
    // Bytes of 0x80 and above do not count against text, so a script with UTF-8 in it is still
    // called a text file.
    bool text = true;
    for (std::size_t i = 0; i < got; ++i) {
        const unsigned char c = head[i];
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') text = false;
    }
    return text ? "not a library (a text file)" : "not a library (neither ELF nor PE)";
}

}  // namespace torvasin::host
