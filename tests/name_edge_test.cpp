// Names at the edges of what the plug-in copies without the heap, and names
// that end right before memory that cannot be read: a host may hand out a
// string whose zero byte is the last readable byte of its allocation, and the
// plug-in must never touch the page after it.
#include <gtest/gtest.h>

#include <cstring>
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

// A readable page followed by one that cannot be read or written. A text
// placed here ends with its zero byte on the last readable byte.
class GuardedPage {
public:
    GuardedPage() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        void* pages = VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD previous = 0;
        if (pages != nullptr &&
            !VirtualProtect(static_cast<char*>(pages) + size_, size_, PAGE_NOACCESS, &previous)) {
            VirtualFree(pages, 0, MEM_RELEASE);
            pages = nullptr;
        }
#else
        size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* pages =
            mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            pages = nullptr;
        } else if (mprotect(static_cast<char*>(pages) + size_, size_, PROT_NONE) != 0) {
            munmap(pages, 2 * size_);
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
        munmap(pages_, 2 * size_);
#endif
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool Ready() const { return pages_ != nullptr; }

    // Copies text and its zero byte to the end of the readable page, after
    // overwriting the text placed before, so that a late read shows.
    const char* Place(const std::string& text) {
        char* end = pages_ + size_;
        std::memset(end - placed_, '#', placed_);
        placed_ = text.size() + 1;
        char* start = end - placed_;
        std::memcpy(start, text.c_str(), placed_);
        return start;
    }

private:
    std::size_t size_ = 0;
    char* pages_ = nullptr;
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

using EdgeParam = std::tuple<std::size_t, Guarded, Relation>;

class NameAtPageEndTest : public PluginTest, public ::testing::WithParamInterface<EdgeParam> {};

// One occupant at (+1, 0); the own name, the occupant's or both end on the
// last readable byte. The turn must end normally and tell kin from foreign.
TEST_P(NameAtPageEndTest, IsCopiedAndComparedWithoutReadingPastItsEnd) {
    const auto [length, guarded, relation] = GetParam();
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    const Names names = NamesFor(length, relation);

    RecordingHost host;
    host.moves = MoveMode::kIgnore;
    host.name = names.own;
    host.SetOccupant(1, 0, names.occupant);
    std::string kept;  // an answer kept on the heap, valid until the next one
    host.placeName = [&](const std::string& text) -> const char* {
        const bool own = host.Calls().back().slot == kSlotGetName;
        if (guarded == Guarded::kBoth || (guarded == Guarded::kOwn) == own) return page.Place(text);
        kept = text;
        return kept.c_str();
    };

    host.ClearCalls();
    const Outcome outcome = Turn(host);
    ASSERT_FALSE(outcome.failed) << "the turn raised a failure: " << outcome.what;
    EXPECT_TRUE(KeptHostRules(outcome, host));
    std::vector<std::pair<Cell, bool>> occupied;
    if (!names.occupant.empty()) occupied.push_back({{1, 0}, names.foreign});  // else a free cell
    EXPECT_TRUE(CompareTraces(ExpectedEvents(occupied), NameEvents(host.Calls())));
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

class MixedNamesTest : public PluginTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MixedNamesTest, ShortAndLongNamesInOneTurn) {
    const std::vector<Encounter> encounters = GetParam() ? LongTurn() : MixedTurn();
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

std::string TurnName(const ::testing::TestParamInfo<bool>& turn) {
    return turn.param ? "LongInBlocks" : "ShortAndLong";
}

INSTANTIATE_TEST_SUITE_P(Turns, MixedNamesTest, ::testing::Values(false, true), TurnName);

}  // namespace
}  // namespace torvasin::test
