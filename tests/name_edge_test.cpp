// Names at the edges of what the plug-in copies without the heap, and names
// that end right before memory that cannot be read: a host may hand out a
// string whose zero byte is the last readable byte of its allocation, and the
// plug-in must never touch the page after it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "PluginTest.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace torvasin::test {
namespace {

using namespace call;

// Two readable pages followed by one that cannot be read or written. A text
// placed here ends with its zero byte on the last readable byte, or starts a
// few bytes before the end of the first page and runs on into the second.
class GuardedPage {
public:
    GuardedPage() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        void* pages = VirtualAlloc(nullptr, 3 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD previous = 0;
        if (pages != nullptr && !VirtualProtect(static_cast<char*>(pages) + 2 * size_, size_,
                                                PAGE_NOACCESS, &previous)) {
            VirtualFree(pages, 0, MEM_RELEASE);
            pages = nullptr;
        }
#else
        size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* pages =
            mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            pages = nullptr;
        } else if (mprotect(static_cast<char*>(pages) + 2 * size_, size_, PROT_NONE) != 0) {
            munmap(pages, 3 * size_);
            pages = nullptr;
        }
#endif
        pages_ = static_cast<char*>(pages);
    }
    ~GuardedPage() {
        if (pages_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(pages_, 0, MEM_RELEASE);
#else
        munmap(pages_, 3 * size_);
#endif
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool Ready() const { return pages_ != nullptr; }

    // Copies text and its zero byte to the end of the readable pages, after
    // overwriting the text placed before, so that a late read shows.
    const char* Place(const std::string& text) {
        return PlaceAt(2 * size_ - text.size() - 1, text);
    }

    // Copies text and its zero byte so that it starts `before` bytes before
    // the end of the first page; the second page, readable, holds the rest.
    const char* PlaceAcross(const std::string& text, std::size_t before) {
        return PlaceAt(size_ - before, text);
    }

private:
    const char* PlaceAt(std::size_t offset, const std::string& text) {
        std::memset(pages_ + placedAt_, '#', placed_);
        placedAt_ = offset;
        placed_ = text.size() + 1;
        std::memcpy(pages_ + offset, text.c_str(), placed_);
        return pages_ + offset;
    }

    std::size_t size_ = 0;
    char* pages_ = nullptr;
    std::size_t placedAt_ = 0;
    std::size_t placed_ = 0;
};

// A name of the given length. The bytes include 0x80, 0xFF, 0x01 and 0x7F,
// which a zero-byte test done a word at a time must not take for zero.
std::string NameOfLength(std::size_t length, char first = 'T') {
    static constexpr char kPattern[] = "Torvasin\x80\xFF\x01\x7F";
    std::string name(length, ' ');
    for (std::size_t i = 0; i < length; ++i) name[i] = kPattern[i % (sizeof kPattern - 1)];
    if (length > 0) name[0] = first;
    return name;
}

std::string LastByteChanged(std::string name) {
    name.back() = name.back() == 'x' ? 'y' : 'x';
    return name;
}

// Where the host keeps the names it answers with.
enum class Guarded { kOwn, kOccupant, kBoth };

enum class Relation {
    kSame,
    kLastByteDiffers,
    kFirstByteDiffers,
    kOccupantShorter,
    kOccupantLonger
};

struct Names {
    std::string own;
    std::string occupant;
    bool foreign;
};

Names NamesFor(std::size_t length, Relation relation) {
    const std::string own = NameOfLength(length);
    switch (relation) {
        case Relation::kSame:
            return {own, own, false};
        case Relation::kLastByteDiffers:
            return {own, LastByteChanged(own), true};
        case Relation::kFirstByteDiffers:
            return {own, NameOfLength(length, 't'), true};
        case Relation::kOccupantShorter:
            return {own, own.substr(0, length - 1), true};
        case Relation::kOccupantLonger:
            return {own, own + "s", true};
    }
    return {};
}

// The scan's queries, the own name reads and the attacks, in order: what the
// turn made of the names it was given.
Trace NameEvents(const Trace& calls) {
    Trace events;
    for (const Call& c : calls) {
        if (c.slot == kSlotGetCellOccupant || c.slot == kSlotGetName || c.slot == kSlotAttack) {
            events.push_back(c);
        }
    }
    return events;
}

constexpr Cell kScanOrder[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 0},
                               {0, 1},   {1, -1}, {1, 0},  {1, 1}};

// The events of a turn whose occupants are foreign or kin, cell by cell;
// cells missing from the list are free.
Trace ExpectedEvents(const std::vector<std::pair<Cell, bool>>& occupied) {
    Trace events;
    for (const Cell& cell : kScanOrder) {
        events.push_back(GetCellOccupant(cell.first, cell.second));
        for (const auto& [where, foreign] : occupied) {
            if (where != cell) continue;
            events.push_back(GetName());
            if (foreign) events.push_back(Attack());
        }
    }
    return events;
}

// One occupant at (+1, 0); the own name, the occupant's or both are placed
// in guarded pages by `place`, the other in a host buffer. The turn must end
// normally and tell kin from foreign.
class OneOccupantTest : public PluginTest {
protected:
    using Place = std::function<const char*(GuardedPage& page, const std::string& text)>;

    void ExpectKinTold(const Names& names, Guarded guarded, const Place& place) {
        GuardedPage page;
        ASSERT_TRUE(page.Ready());
        RecordingHost host;
        host.moves = MoveMode::kIgnore;
        host.name = names.own;
        host.SetOccupant(1, 0, names.occupant);
        std::string kept;  // an answer kept on the heap, valid until the next one
        host.placeName = [&](const std::string& text) -> const char* {
            const bool own = host.Calls().back().slot == kSlotGetName;
            if (guarded == Guarded::kBoth || (guarded == Guarded::kOwn) == own) {
                return place(page, text);
            }
            kept = text;
            return kept.c_str();
        };

        host.ClearCalls();
        const Outcome outcome = Turn(host);
        ASSERT_FALSE(outcome.failed) << "the turn raised a failure: " << outcome.what;
        EXPECT_TRUE(KeptHostRules(outcome, host));
        std::vector<std::pair<Cell, bool>> occupied;
        if (!names.occupant.empty()) occupied.push_back({{1, 0}, names.foreign});  // else free
        EXPECT_TRUE(CompareTraces(ExpectedEvents(occupied), NameEvents(host.Calls())));
    }
};

using EdgeParam = std::tuple<std::size_t, Guarded, Relation>;

class NameAtPageEndTest : public OneOccupantTest,
                          public ::testing::WithParamInterface<EdgeParam> {};

// The zero byte is the last readable byte.
TEST_P(NameAtPageEndTest, IsCopiedAndComparedWithoutReadingPastItsEnd) {
    const auto [length, guarded, relation] = GetParam();
    ExpectKinTold(NamesFor(length, relation), guarded,
                  [](GuardedPage& page, const std::string& text) { return page.Place(text); });
}

using AcrossParam = std::tuple<std::size_t, std::size_t, Guarded, Relation>;

class NameAcrossPagesTest : public OneOccupantTest,
                            public ::testing::WithParamInterface<AcrossParam> {};

// The name starts a few bytes before the end of a page and runs on into the
// next one, which is readable: every byte of it counts, wherever the copy
// changes how it reads.
TEST_P(NameAcrossPagesTest, IsCopiedAndComparedWhole) {
    const auto [length, before, guarded, relation] = GetParam();
    ExpectKinTold(NamesFor(length, relation), guarded,
                  [before = before](GuardedPage& page, const std::string& text) {
                      return page.PlaceAcross(text, before);
                  });
}

const char* GuardedName(Guarded guarded) {
    switch (guarded) {
        case Guarded::kOwn:
            return "Own";
        case Guarded::kOccupant:
            return "Occupant";
        case Guarded::kBoth:
            return "Both";
    }
    return "";
}

const char* RelationName(Relation relation) {
    switch (relation) {
        case Relation::kSame:
            return "Same";
        case Relation::kLastByteDiffers:
            return "LastByteDiffers";
        case Relation::kFirstByteDiffers:
            return "FirstByteDiffers";
        case Relation::kOccupantShorter:
            return "OccupantShorter";
        case Relation::kOccupantLonger:
            return "OccupantLonger";
    }
    return "";
}

void PrintTo(Guarded guarded, std::ostream* out) { *out << GuardedName(guarded); }
void PrintTo(Relation relation, std::ostream* out) { *out << RelationName(relation); }

std::string EdgeName(const ::testing::TestParamInfo<EdgeParam>& info) {
    const auto& [length, guarded, relation] = info.param;
    return "Bytes" + std::to_string(length) + "_" + GuardedName(guarded) + "_" +
           RelationName(relation);
}

// Around the word sizes at the start, and around the inline limit of 63
// bytes at the end.
INSTANTIATE_TEST_SUITE_P(
    Lengths, NameAtPageEndTest,
    ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 62, 63, 64,
                                         65, 66, 71, 72, 73, 127, 128, 129),
                       ::testing::Values(Guarded::kOwn, Guarded::kOccupant, Guarded::kBoth),
                       ::testing::Values(Relation::kSame, Relation::kLastByteDiffers,
                                         Relation::kFirstByteDiffers, Relation::kOccupantShorter,
                                         Relation::kOccupantLonger)),
    EdgeName);

std::string AcrossName(const ::testing::TestParamInfo<AcrossParam>& info) {
    const auto& [length, before, guarded, relation] = info.param;
    return "Bytes" + std::to_string(length) + "_From" + std::to_string(before) + "BeforeTheEnd_" +
           GuardedName(guarded) + "_" + RelationName(relation);
}

// Short and long names, starting 1 to 63 bytes before the end of the page.
INSTANTIATE_TEST_SUITE_P(
    Lengths, NameAcrossPagesTest,
    ::testing::Combine(::testing::Values(40, 63, 64, 65, 100, 200),
                       ::testing::Values(1, 5, 16, 33, 63),
                       ::testing::Values(Guarded::kOwn, Guarded::kOccupant, Guarded::kBoth),
                       ::testing::Values(Relation::kSame, Relation::kLastByteDiffers,
                                         Relation::kFirstByteDiffers)),
    AcrossName);

// One turn's nine occupants and the own name answered with each GetName,
// short and long in turn: names of the inline limit and just beyond it, a
// long name after a short one and the reverse, and a long block outgrown.
struct Encounter {
    Cell cell;
    std::string own;
    std::string occupant;
    bool foreign;
};

std::vector<Encounter> MixedTurn() {
    const std::string s63 = NameOfLength(63);
    const std::string s64 = NameOfLength(64);
    const std::string s65 = NameOfLength(65);
    const std::string s15 = NameOfLength(15);
    const std::string s4000 = NameOfLength(4000);
    return {
        {{-1, -1}, s63, s63, false},                 // inline, same
        {{-1, 0}, s64, s64, false},                  // long after short, same
        {{-1, 1}, s63, LastByteChanged(s63), true},  // short after long
        {{0, -1}, s65, s65, false},                  // long again, the block reused
        {{0, 0}, s64, LastByteChanged(s64), true},   // long, differing at the end
        {{0, 1}, s15, s15, false},                   // short after long
        {{1, -1}, s64, s63, true},                   // own long, occupant a short prefix
        {{1, 0}, s63, s64, true},                    // own a short prefix of a long occupant
        {{1, 1}, s4000, s4000, false},               // a long block outgrown
    };
}

std::string ByteChanged(std::string name, std::size_t at) {
    name[at] = name[at] == 'x' ? 'y' : 'x';
    return name;
}

// Long names only, copied into blocks that earlier names of the turn left:
// differences and ends before, at and past where a copy goes on in the C
// library (128 bytes), in a block reused, outgrown and reused again.
std::vector<Encounter> LongTurn() {
    const std::string s200 = NameOfLength(200);
    const std::string s4000 = NameOfLength(4000);
    return {
        {{-1, -1}, s200, s200, false},                             // first blocks
        {{-1, 0}, s200, ByteChanged(s200, 100), true},             // differs in the block's chunks
        {{-1, 1}, s200, ByteChanged(s200, 150), true},             // differs past 128 bytes
        {{0, -1}, s200.substr(0, 129), s200, true},                // own a prefix past 128
        {{0, 0}, s200, s200.substr(0, 127), true},                 // occupant a prefix before 128
        {{0, 1}, s4000, s4000, false},                             // blocks outgrown
        {{1, -1}, s4000, ByteChanged(s4000, 2000), true},          // the large blocks reused
        {{1, 0}, s200, s200.substr(0, 96) + "\x80" + s200, true},  // a shorter one in a large block
        {{1, 1}, s4000.substr(0, 3999), s4000.substr(0, 3999), false},
    };
}

// Long names whose blocks are reused close to their size, outgrown by a
// byte, dirtied by a longer name before a shorter one, and outgrown on one
// side only: every byte up to the last must be copied into a block the name
// fits, whatever was there before.
std::vector<Encounter> ReuseTurn() {
    const std::string s65 = NameOfLength(65);
    const std::string s100 = NameOfLength(100);
    const std::string s200 = NameOfLength(200);
    const std::string s220 = NameOfLength(220);
    const std::string s221 = NameOfLength(221);
    const std::string s300 = NameOfLength(300);
    const std::string s4000 = NameOfLength(4000);
    return {
        {{-1, -1}, s200, s200, false},                  // first blocks
        {{-1, 0}, s220, ByteChanged(s220, 216), true},  // 20 bytes more, differing at 216
        {{-1, 1}, ByteChanged(s200, 100), s65, true},   // both blocks dirtied, differently
        {{0, -1}, s100, s100, false},                   // shorter, in the dirtied blocks
        {{0, 0}, s221, ByteChanged(s221, 220), true},   // one byte more
        {{0, 1}, s221, s221, false},                    // the same length again
        {{1, -1}, s200, s4000, true},                   // the occupant's block outgrown
        {{1, 0}, s300, s300, false},                    // the own block outgrown alone
        {{1, 1}, s4000.substr(0, 3999), s4000.substr(0, 3999), false},  // and again
    };
}

struct NamedTurn {
    const char* name;
    std::vector<Encounter> (*encounters)();
};

const NamedTurn kNamedTurns[] = {
    {"ShortAndLong", MixedTurn},
    {"LongInBlocks", LongTurn},
    {"BlocksReused", ReuseTurn},
};

void PrintTo(const NamedTurn& turn, std::ostream* out) { *out << turn.name; }

class MixedNamesTest : public PluginTest, public ::testing::WithParamInterface<NamedTurn> {};

TEST_P(MixedNamesTest, ShortAndLongNamesInOneTurn) {
    const std::vector<Encounter> encounters = GetParam().encounters();
    for (const bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "names at the end of a readable page" : "names in host buffers");
        GuardedPage page;
        ASSERT_TRUE(page.Ready());
        RecordingHost host;
        host.moves = MoveMode::kIgnore;
        std::vector<std::pair<Cell, bool>> expected;
        for (const Encounter& e : encounters) {
            host.SetOccupant(e.cell.first, e.cell.second, e.occupant);
            expected.push_back({e.cell, e.foreign});
        }
        // Each GetName answers with the own name of the cell just asked about.
        std::size_t asked = 0;
        host.onCall = [&](RecordingHost& h, const Call& c, std::size_t) {
            if (c.slot == kSlotGetName) h.name = encounters[asked++].own;
        };
        if (guarded) host.placeName = [&](const std::string& text) { return page.Place(text); };

        host.ClearCalls();
        const Outcome outcome = Turn(host);
        ASSERT_FALSE(outcome.failed) << "the turn raised a failure: " << outcome.what;
        EXPECT_TRUE(KeptHostRules(outcome, host));
        EXPECT_TRUE(CompareTraces(ExpectedEvents(expected), NameEvents(host.Calls())));
        EXPECT_EQ(asked, encounters.size());
    }
}

std::string TurnName(const ::testing::TestParamInfo<NamedTurn>& turn) { return turn.param.name; }

INSTANTIATE_TEST_SUITE_P(Turns, MixedNamesTest, ::testing::ValuesIn(kNamedTurns), TurnName);

// Fills the stack below the caller's frame with non-zero bytes, as earlier
// calls of a host leave it.
[[gnu::noinline]] void DirtyTheStack() {
    volatile unsigned char bytes[32 * 1024];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(0xA5 ^ i);
}

class DirtyStackTest : public PluginTest, public ::testing::WithParamInterface<std::size_t> {};

// The turn's name copies live on a stack that earlier calls left dirty, and
// the first occupant is kin (then, in a turn of its own, foreign by the last
// byte): a compare must read only bytes the copies wrote.
TEST_P(DirtyStackTest, FirstOccupantToldOnADirtyStack) {
    const std::size_t length = GetParam();
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "foreign" : "kin");
        RecordingHost host;
        host.moves = MoveMode::kIgnore;
        host.name = NameOfLength(length);
        host.SetOccupant(-1, -1, foreign ? LastByteChanged(*host.name) : *host.name);
        host.ClearCalls();
        DirtyTheStack();
        const Outcome outcome = Turn(host);
        ASSERT_FALSE(outcome.failed) << "the turn raised a failure: " << outcome.what;
        EXPECT_TRUE(KeptHostRules(outcome, host));
        EXPECT_TRUE(CompareTraces(ExpectedEvents({{{-1, -1}, foreign}}), NameEvents(host.Calls())));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DirtyStackTest,
                         ::testing::Values(1, 15, 16, 17, 40, 63, 64, 65, 128, 200));

}  // namespace
}  // namespace torvasin::test
