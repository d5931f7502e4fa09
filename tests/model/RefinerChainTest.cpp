// Quality histories, learning that slows down with the run length, and the range of the refined
// output.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <vector>

#include "model/RefinerChain.h"
#include "model/primitives/MemoryTally.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

// The probabilities one chain gives while it learns a long run of 1s in one context, at a run
// position of byteCount bytes.
std::vector<int> learnedRun(int32_t byteCount) {
    MemoryTally tally;
    RefinerChain chain(tally);
    std::vector<int> out;
    for (int i = 0; i < 300; ++i) {
        CodingState s;
        s.byteCount = byteCount;
        chain.recordQuality(2048, 1);
        chain.prepare(s);
        out.push_back(chain.refine(2048, s, 1));
    }
    return out;
}

// Learning slows down after 3.5 MiB and again after 14 MiB of the run: the same run is learnt
// alike on either side of nowhere else, and the further from its start, the less far it moves.
TEST(RefinerChain, LearningSlowsDownWithTheRunLength) {
    const std::vector<int> fast = learnedRun(0);
    const std::vector<int> slower = learnedRun(3670017);
    const std::vector<int> slowest = learnedRun(14680065);
    EXPECT_EQ(learnedRun(3670016), fast);
    EXPECT_EQ(learnedRun(14680064), slower);
    EXPECT_EQ(learnedRun(2000000000), slowest);
    EXPECT_EQ(fast[0], slower[0]);  // nothing learnt yet
    EXPECT_EQ(slower[0], slowest[0]);
    const auto moved = [&](const std::vector<int>& run) { return std::abs(run.back() - fast[0]); };
    EXPECT_GT(moved(fast), moved(slower));
    EXPECT_GT(moved(slower), moved(slowest));
    EXPECT_GT(moved(slowest), 0);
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
        const int bit = static_cast<int>(x & 1);
        s.bitPosition = (x >> 1) & 7;
        s.partialByte =
            (1 << s.bitPosition) | static_cast<int>((x >> 4) & ((1u << s.bitPosition) - 1));
        s.byteCount = static_cast<int32_t>(word(i * 2 + 1) & 0x7FFFFFFF);
        s.recent[1] = static_cast<int>(x >> 24);
        s.last4PunctTwice = word(i * 2 + 2);
        s.classHistoryMarked = word(i * 2 + 3);
        const int p0 = (i % 3 == 0) ? 0 : (i % 3 == 1) ? 4095 : static_cast<int>(x >> 20);
        chain.recordQuality(static_cast<int>(x >> 12) & 4095, bit);
        chain.prepare(s);
        const int p = chain.refine(p0, s, bit);
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 4095);
    }
}

}  // namespace
}  // namespace lumox
