// Creation, context masking, learning and limits of a direct probability table.
#include <gtest/gtest.h>

#include "model/primitives/DirectProbabilityTable.h"

namespace lumox {
namespace {

TEST(DirectProbabilityTable, StartsAtEvenOddsAndTalliesTwoBytesPerEntry) {
    MemoryTally tally;
    DirectProbabilityTable table;
    table.create(tally, 4096);
    EXPECT_EQ(table.size(), 4096u);
    EXPECT_EQ(tally.current, 2 * 4096);
    for (uint32_t i = 0; i < table.size(); ++i) ASSERT_EQ(table.entry(i), 32768) << i;
    EXPECT_EQ(table.predict(0, 1), 0);  // logit(2048) >> 2, and entry 0 learnt the 0
    EXPECT_EQ(table.entry(0), 32768 + ((0 - 32768 + 256) >> 9));
}

// A 2048-entry table has 8 rows of 256: the context keeps its low 3 bits only.
TEST(DirectProbabilityTable, ContextIsMaskedToTheRows) {
    struct Case {
        uint32_t context;
        uint32_t row;
    };
    const Case cases[] = {{0, 0}, {5, 5}, {8, 0}, {0xFFFFFFFFu, 7}, {0x12345u, 5}};
    for (const Case& c : cases) {
        MemoryTally tally;
        DirectProbabilityTable table;
        table.create(tally, 2048);
        table.setContext(c.context);
        table.predict(0, 37);  // moves to row base + 37
        table.predict(1, 1);   // learns a 1 there
        const uint32_t learnt = c.row * 256 + 37;
        EXPECT_GT(table.entry(learnt), 32768) << "context " << c.context;
        for (uint32_t i = 0; i < table.size(); ++i) {
            if (i != learnt && i != 0) {
                ASSERT_EQ(table.entry(i), 32768) << "entry " << i;
            }
        }
    }
}

// Only zeros settle at 256, only ones at 65281: the +256 rounding stops both short of the ends.
TEST(DirectProbabilityTable, EntriesSettleAtTheirLimits) {
    struct Case {
        int bit, limit;
    };
    const Case cases[] = {{0, 256}, {1, 65281}};
    for (const Case& c : cases) {
        MemoryTally tally;
        DirectProbabilityTable table;
        table.create(tally, 256);
        table.setContext(0);
        table.predict(c.bit, 9);
        int out = 0;
        for (int i = 0; i < 10000; ++i) out = table.predict(c.bit, 9);
        EXPECT_EQ(table.entry(9), c.limit) << "bit " << c.bit;
        EXPECT_EQ(out, logit(c.limit >> 4) >> 2) << "bit " << c.bit;
    }
    // The mixer input keeps the sign of the stretched value, rounded down.
    EXPECT_LT(logit(256 >> 4) >> 2, 0);
    EXPECT_GT(logit(65281 >> 4) >> 2, 0);
}

}  // namespace
}  // namespace lumox
