// The version resource of Torvasin.dll, read back from the file: the
// VS_VERSIONINFO tree of the RT_VERSION resource, walked by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Image.h"
#include "PluginTest.h"

namespace torvasin::test {
namespace {

// One node of the tree: a length, a value, a UTF-16 key, then children, each
// aligned to 4 bytes.
struct Node {
    // Kept without its terminating zero, so ReadNode adds one unit back when it steps past the
    // key.
    std::string key;
    // Raw bytes even for a text node; the test turns them into a string with Text.
    std::vector<unsigned char> value;
    std::vector<Node> children;
};

// Little-endian. Every read of the tree goes through this bounds check, so truncated data throws
// and fails the test instead of reading past the vector.
std::uint16_t Word(const std::vector<unsigned char>& data, std::size_t at) {
    if (at + 2 > data.size()) throw std::out_of_range("version resource truncated");
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

// Keys and string values are plain ASCII here.
std::string Text(const std::vector<unsigned char>& data, std::size_t at, std::size_t end) {
    std::string text;
    for (; at < end; at += 2) {
        const std::uint16_t c = Word(data, at);
        if (c == 0) break;
        // A non-ASCII unit still yields one character, so the size of the result stays the number
        // of units read, which ReadNode needs to find the end of the key.
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
}

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40.
std::size_t Aligned(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Recurses into the children with offsets into the whole resource, so alignment is counted from
// its start and not from the node.
Node ReadNode(const std::vector<unsigned char>& data, std::size_t at) {
    const std::size_t end = at + Word(data, at);
    const std::size_t valueLength = Word(data, at + 2);
    const bool text = Word(data, at + 4) == 1;  // length in 16-bit words
    // A length below the 6-byte header is refused, zero included; this is also what makes the
    // child loop below advance on every pass.
    if (end > data.size() || end < at + 6) throw std::out_of_range("bad node length");
    Node node;
    std::size_t cursor = at + 6;
    node.key = Text(data, cursor, end);
    // For the root, "VS_VERSION_INFO" has 15 characters: 6 + 2 * 16 = 38, so the value starts at
    // 40.
    cursor = Aligned(cursor + 2 * (node.key.size() + 1));
    const std::size_t valueBytes = text ? 2 * valueLength : valueLength;
    if (cursor + valueBytes > end) throw std::out_of_range("bad value length");
    node.value.assign(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                      data.begin() + static_cast<std::ptrdiff_t>(cursor + valueBytes));
    // A node's length leaves out the padding after it, hence the alignment before each sibling. A
    // remainder too short for a header ends the loop.
    for (cursor = Aligned(cursor + valueBytes); cursor + 6 <= end;) {
        node.children.push_back(ReadNode(data, cursor));
        cursor = Aligned(cursor + Word(data, cursor));
    }
    return node;
}

std::uint32_t Dword(const std::vector<unsigned char>& data, std::size_t at) {
    // The upper word is widened before the shift: 0xFEEF moved up 16 bits does not fit a signed
    // int.
    return Word(data, at) | static_cast<std::uint32_t>(Word(data, at + 2)) << 16;
}

// "a.b.c.d" from the two DWORDs of a version in VS_FIXEDFILEINFO.
std::string Version(const std::vector<unsigned char>& fixed, std::size_t at) {
    // The more significant DWORD comes first, and each holds two parts: 0x00010002 gives "1.2".
    const std::uint32_t high = Dword(fixed, at);
    const std::uint32_t low = Dword(fixed, at + 4);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

constexpr std::uint32_t kRtVersion = 16;
constexpr std::string_view kVersion = TORVASIN_VERSION;  // the project's version

TEST(VersionResourceTest, NamesTheProductAndItsVersion) {
    const std::string path = BuiltLibrary();
    std::string error;
    const auto data = host::ReadPeResource(path, kRtVersion, 1, error);
    ASSERT_TRUE(data) << error;
    const Node root = ReadNode(*data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");

    // VS_FIXEDFILEINFO: signature, structure version, file and product
    // versions, flags, OS, type.
    ASSERT_EQ(root.value.size(), 52u);
    EXPECT_EQ(Dword(root.value, 0), 0xFEEF04BDu);
    // The fixed info holds four numbers, the project's version three: 1.2.3 is expected as
    // 1.2.3.0.
    const std::string numeric = std::string(kVersion) + ".0";
    EXPECT_EQ(Version(root.value, 8), numeric) << "file version";
    EXPECT_EQ(Version(root.value, 16), numeric) << "product version";
    EXPECT_EQ(Dword(root.value, 32), 0x00040004u) << "VOS_NT_WINDOWS32";
    EXPECT_EQ(Dword(root.value, 36), 2u) << "VFT_DLL";

    // Collected first and compared as a whole at the end, so a missing or an additional string
    // fails too.
    std::map<std::string, std::string> strings;
    std::string translation;
    for (const Node& block : root.children) {
        for (const Node& table : block.children) {
            if (block.key == "StringFileInfo") {
                EXPECT_EQ(table.key, "040904B0") << "US English, Unicode";
                for (const Node& entry : table.children) {
                    strings[entry.key] = Text(entry.value, 0, entry.value.size());
                }
            } else if (block.key == "VarFileInfo" && table.key == "Translation") {
                // Exactly one pair of language and code page; a second would make the value
                // longer.
                ASSERT_EQ(table.value.size(), 4u);
                translation = std::to_string(Word(table.value, 0)) + "/" +
                              std::to_string(Word(table.value, 2));
            }
        }
    }
    const std::map<std::string, std::string> expected = {
        {"FileDescription", "Torvasin organism plug-in"},
        {"FileVersion", std::string(kVersion)},
        {"InternalName", "Torvasin"},
        {"OriginalFilename", "Torvasin.dll"},
        {"ProductName", "Torvasin"},
        {"ProductVersion", std::string(kVersion)},
    };
    EXPECT_EQ(strings, expected);
    // The table key 040904B0 in decimal: 0x0409 is 1033 and 0x04B0 is 1200. Without a Translation
    // node the string stays empty and this fails.
    EXPECT_EQ(translation, "1033/1200");
}

}  // namespace
}  // namespace torvasin::test
