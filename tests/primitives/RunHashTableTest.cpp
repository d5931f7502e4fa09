// Claiming, matching, move-to-front and replacement in a window of seven run entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/primitives/RunHashTable.h"

namespace lumox {
namespace {

struct Entry {
    uint16_t checksum;
    int count;
    int byte;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "(" << e.checksum << "," << e.count << "," << e.byte << ")";
}

// A table of one entry: every hash starts its window at entry 0, which then runs through the six
// spare entries. Hashes below 65536 have themselves as checksum.
class RunWindow : public testing::Test {
protected:
    void SetUp() override { table.create(tally, 1); }

    // find(h), then sets the entry's count and byte the way a caller records a run.
    uint8_t* findAndSet(uint32_t h, int count, int byte) {
        uint8_t* e = table.find(h);
        e[2] = static_cast<uint8_t>(count);
        e[3] = static_cast<uint8_t>(byte);
        return e;
    }

    static std::vector<Entry> entriesAt(const uint8_t* start) {
        std::vector<Entry> out;
        for (int k = 0; k < 7; ++k) {
            Entry e{};
            std::memcpy(&e.checksum, start + 4 * k, 2);
            e.count = start[4 * k + 2];
            e.byte = start[4 * k + 3];
            out.push_back(e);
        }
        return out;
    }

    MemoryTally tally;
    RunHashTable table;
};

TEST_F(RunWindow, EmptyWindowClaimsTheStartEntry) {
    EXPECT_EQ(tally.current, 7 * 4 + 64);
    const uint8_t* e = table.find(0x00050003);  // checksum 5 ^ 3 = 6
    const std::vector<Entry> expected = {{6, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                                         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(entriesAt(e), expected);
}

TEST_F(RunWindow, MatchMovesToFrontAndEmptyEntryBeforeAMatchIsClaimed) {
    uint8_t* start = findAndSet(1, 3, 'a');
    findAndSet(2, 5, 'b');  // claims entry 1, moves it to the front
    EXPECT_EQ(
        entriesAt(start),
        (std::vector<Entry>{
            {2, 5, 'b'}, {1, 3, 'a'}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    findAndSet(3, 7, 'c');
    EXPECT_EQ(table.find(1), start);  // match at entry 2 comes to the front unchanged
    EXPECT_EQ(
        entriesAt(start),
        (std::vector<Entry>{
            {1, 3, 'a'}, {3, 7, 'c'}, {2, 5, 'b'}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    // Empty the middle entry: a search for checksum 2 claims it before reaching the real 2.
    start[4 + 2] = 0;
    table.find(2);
    EXPECT_EQ(
        entriesAt(start),
        (std::vector<Entry>{
            {2, 0, 'c'}, {1, 3, 'a'}, {2, 5, 'b'}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

TEST_F(RunWindow, FullWindowReplacesTheLessUsedOfTheLastTwo) {
    struct Case {
        const char* what;
        int count5, count6;
        int survivorAt6;  // checksum left in entry 6
    };
    const Case cases[] = {
        {"entry 6 used more: entry 5 goes", 2, 9, 16},
        {"equal counts: entry 6 goes", 4, 4, 15},
        {"entry 5 used more: entry 6 goes", 9, 2, 15},
    };
    for (const Case& c : cases) {
        table.create(tally, 1);
        uint8_t* start = nullptr;
        // Insert 16, 15, .. 10 so the window reads 10, 11, .. 16.
        for (int k = 16; k >= 10; --k) start = findAndSet(static_cast<uint32_t>(k), 1, k);
        start[4 * 5 + 2] = static_cast<uint8_t>(c.count5);
        start[4 * 6 + 2] = static_cast<uint8_t>(c.count6);
        EXPECT_EQ(table.find(99), start) << c.what;
        const std::vector<Entry> after = entriesAt(start);
        EXPECT_EQ(after[0], (Entry{99, 0, 0})) << c.what;
        for (int k = 1; k < 6; ++k) EXPECT_EQ(after[k].checksum, 9 + k) << c.what;
        EXPECT_EQ(after[6].checksum, c.survivorAt6) << c.what;
    }
}

TEST(RunHashTable, WindowsStartAtSevenTimesTheHashAndReachTheSpareEntries) {
    MemoryTally tally;
    RunHashTable table;
    table.create(tally, 16);
    uint8_t* base = table.find(0);  // start (0 * 7) & 15 = 0
    EXPECT_EQ(table.find(1) - base, 7 * 4);
    EXPECT_EQ(table.find(7) - base, ((7 * 7) & 15) * 4);
    // h = 11: start (77 & 15) = 13, window 13..19 uses three of the six spare entries.
    uint8_t* last = table.find(11);
    EXPECT_EQ(last - base, 13 * 4);
    for (uint32_t k = 0; k < 7; ++k) {
        uint8_t* e = table.find(11 + 16 * 65536 * (k + 1));  // same start, new checksums
        EXPECT_EQ(e, last);
        e[2] = 1;
    }
}

}  // namespace
}  // namespace lumox
