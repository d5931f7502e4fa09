// Seeding and stepping of the lagged-Fibonacci random table.
#include <gtest/gtest.h>

#include <array>

#include "model/primitives/RandomTable.h"

namespace lumox {
namespace {

TEST(RandomTable, SeedsAndRecurrence) {
    const RandomTable random;
    EXPECT_EQ(random.position(), 0);
    EXPECT_EQ(random.word(0), 123456789u);
    EXPECT_EQ(random.word(1), 987654321u);
    // ((123456789 * 23) >> 4) + 987654321 * 11, wrapped to 32 bits.
    EXPECT_EQ(random.word(2), 2451732073u);
    EXPECT_EQ(random.word(3), 1276824833u);
    EXPECT_EQ(random.word(63), 3913802403u);
}

TEST(RandomTable, FirstCallReplacesWordOneBySelectedPair) {
    RandomTable random;
    const uint32_t expected = random.word(41) ^ random.word(10);
    EXPECT_EQ(random.next(), expected);
    EXPECT_EQ(expected, 2423102128u);
    EXPECT_EQ(random.position(), 1);
    EXPECT_EQ(random.word(1), expected);
    EXPECT_EQ(random.word(0), 123456789u);
}

// Checked against a plain model of the table: the 64th call wraps around to word 0.
TEST(RandomTable, SixtyFourthCallComesBackToWordZero) {
    RandomTable random;
    std::array<uint32_t, 64> model;
    for (int i = 0; i < 64; ++i) model[i] = random.word(i);
    uint32_t last = 0;
    for (int call = 1; call <= 64; ++call) {
        model[call % 64] = model[(call + 40) % 64] ^ model[(call + 9) % 64];
        last = random.next();
        ASSERT_EQ(last, model[call % 64]) << "call " << call;
    }
    EXPECT_EQ(random.position(), 64);
    EXPECT_EQ(random.word(0), last);
    EXPECT_EQ(last, 3688706247u);
}

}  // namespace
}  // namespace lumox
