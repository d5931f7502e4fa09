// Quality histories, learning rates by run length, and the range of the refined output.
#include <gtest/gtest.h>

#include <bit>

#include "model/RefinerChain.h"
#include "model/primitives/MemoryTally.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

TEST(RefinerChain, RatesSlowDownWithTheRunLength) {
    struct Case {
        int32_t byteCount;
        int rate;
    };
    const Case cases[] = {{0, 6},        {3670016, 6},  {3670017, 7},
                          {14680064, 7}, {14680065, 8}, {2000000000, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byteCount);
        const int r = c.rate;
        const std::array<int, 6> expected = {3, r, r + 1, r, r, r};
        EXPECT_EQ(RefinerChain::rates(c.byteCount), expected);
    }
}

// The test reads the coder's probability of a 1, flipped after a 1 (as archives require).
TEST(RefinerChain, QualityBits) {
    struct Case {
        int q;
        int bit;
        uint32_t good;
        uint32_t fair;
    };
    const Case cases[] = {
        {1820, 0, 1, 1}, {1819, 0, 0, 1}, {848, 0, 0, 1},  {847, 0, 0, 0},
        {2275, 1, 1, 1}, {2276, 1, 0, 1}, {3247, 1, 0, 1}, {3248, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.q << " " << c.bit);
        MemoryTally tally;
        RefinerChain chain(tally);
        chain.recordQuality(c.q, c.bit);
        EXPECT_EQ(chain.goodBits(), c.good);
        EXPECT_EQ(chain.goodCount(), c.good);
        EXPECT_EQ(chain.fairBits(), c.fair);
        chain.recordQuality(0, 1);  // 4095 for a 0: good and fair
        EXPECT_EQ(chain.goodBits(), c.good * 2 + 1);
        EXPECT_EQ(chain.fairBits(), c.fair * 2 + 1);
    }
}

TEST(RefinerChain, GoodCountCountsTheLastEightBits) {
    MemoryTally tally;
    RefinerChain chain(tally);
    const std::string noise = test::randomBytes(400, 11);
    for (unsigned char c : noise) {
        chain.recordQuality((c & 0x7F) * 32, c >> 7);
        ASSERT_EQ(chain.goodCount(), static_cast<uint32_t>(std::popcount(chain.goodBits() & 255)));
    }
}

// Every context stays inside its refiner and the weightings keep 0..4095, for any state.
TEST(RefinerChain, OutputStaysAProbability) {
    MemoryTally tally;
    RefinerChain chain(tally);
    const std::string noise = test::randomBytes(40000, 5);
    auto word = [&](std::size_t i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) w = w << 8 | static_cast<unsigned char>(noise[(i + k) % 40000]);
        return w;
    };
    for (std::size_t i = 0; i < 20000; ++i) {
        CodingState s;
        const uint32_t x = word(i * 2);
        s.lastBit = x & 1;
        s.bitPosition = (x >> 1) & 7;
        s.partialByte =
            (1 << s.bitPosition) | static_cast<int>((x >> 4) & ((1u << s.bitPosition) - 1));
        s.byteCount = static_cast<int32_t>(word(i * 2 + 1) & 0x7FFFFFFF);
        s.recent[1] = static_cast<int>(x >> 24);
        s.last4PunctTwice = word(i * 2 + 2);
        s.classHistoryMarked = word(i * 2 + 3);
        const int p0 = (i % 3 == 0) ? 0 : (i % 3 == 1) ? 4095 : static_cast<int>(x >> 20);
        chain.recordQuality(static_cast<int>(x >> 12) & 4095, s.lastBit);
        chain.prepare(s);
        const int p = chain.refine(p0, s);
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 4095);
    }
}

}  // namespace
}  // namespace lumox
