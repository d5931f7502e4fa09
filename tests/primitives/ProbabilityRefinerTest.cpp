// Knot rows, interpolation and the deferred learning of a probability refiner.
#include <gtest/gtest.h>

#include <vector>

#include "model/primitives/ProbabilityRefiner.h"

namespace lumox {
namespace {

constexpr int initialRow[33] = {0,     32,    48,    96,    160,   256,   432,   720,   1168,
                                1920,  3104,  4960,  7808,  11952, 17616, 24736, 32752, 40784,
                                47904, 53568, 57712, 60560, 62416, 63600, 64352, 64800, 65088,
                                65264, 65360, 65424, 65472, 65488, 65520};

class ProbabilityRefinerRows : public ::testing::Test {
protected:
    void SetUp() override { refiner.create(tally, contexts); }

    // Knots that differ from the fresh row.
    std::vector<int> changedKnots() const {
        std::vector<int> changed;
        for (int i = 0; i < contexts * 33; ++i) {
            if (refiner.knot(i) != initialRow[i % 33]) changed.push_back(i);
        }
        return changed;
    }

    static constexpr int contexts = 4;
    MemoryTally tally;
    ProbabilityRefiner refiner;
};

TEST_F(ProbabilityRefinerRows, EveryRowStartsAsTheIdentityRow) {
    EXPECT_EQ(tally.current, contexts * 33 * 2);
    EXPECT_TRUE(changedKnots().empty());
}

// A fresh refiner is the interpolated logistic; the cases pin the knot choice and weight.
TEST_F(ProbabilityRefinerRows, FreshRefinementInterpolatesTheRow) {
    struct Case {
        int s, expected;
    };
    const Case cases[] = {
        {0, (32752 * 128) >> 11},                 // 2047
        {64, (32752 * 64 + 40784 * 64) >> 11},    // halfway to knot 17
        {-1, (24736 * 1 + 32752 * 127) >> 11},    // knots 15 and 16, weight 127
        {-2047, (0 * 127 + 32 * 1) >> 11},        // knots 0 and 1, weight 1
        {2047, (65488 * 1 + 65520 * 127) >> 11},  // knots 31 and 32, weight 127
    };
    for (const Case& c : cases) {
        for (int context = 0; context < contexts; ++context) {
            // Every call learns first, so each case needs a fresh refiner. Its first step only
            // touches knots 0 and 1 of context 0, and a 0 leaves their output at 0.
            MemoryTally freshTally;  // outlives the refiner, which refunds it
            ProbabilityRefiner fresh;
            fresh.create(freshTally, contexts);
            EXPECT_EQ(fresh.refine(c.s, context, 5, 0), c.expected)
                << "s = " << c.s << " context " << context;
        }
    }
}

// The first call learns at index 0, i.e. knots 0 and 1 of context 0, whatever its own context.
TEST_F(ProbabilityRefinerRows, FirstLearningStepChangesKnotsZeroAndOne) {
    refiner.refine(500, 3, 5, 1);
    EXPECT_EQ(changedKnots(), (std::vector<int>{0, 1}));
    const int target = 65536 + 32 - 2;
    EXPECT_EQ(refiner.knot(0), (target - 0) >> 5);
    EXPECT_EQ(refiner.knot(1), 32 + ((target - 32) >> 5));
}

// A call learns its predecessor's bit at its predecessor's knots with its own rate.
TEST_F(ProbabilityRefinerRows, LearnsThePreviousBitWithTheCurrentRate) {
    struct Case {
        int s, context, firstKnot;
    };
    const Case cases[] = {{-2047, 2, 66}, {2047, 1, 33 + 31}, {0, 3, 99 + 16}, {-1, 0, 15}};
    // One step towards a 0: down by the ceiling of knot / 2^rate.
    const auto stepDown = [](int knot, int rate) {
        return knot - ((knot + (1 << rate) - 1) >> rate);
    };
    for (const Case& c : cases) {
        MemoryTally freshTally;
        ProbabilityRefiner fresh;
        fresh.create(freshTally, contexts);
        fresh.refine(c.s, c.context, 3, 0);  // learns its 0 at the initial index 0, rate 3
        fresh.refine(0, 0, 9, 0);            // learns a 0 at c's knots, rate 9
        const int k = c.firstKnot;
        for (int i = 0; i < contexts * 33; ++i) {
            int expected = initialRow[i % 33];
            if (i == 0 || i == 1) expected = stepDown(expected, 3);
            if (i == k || i == k + 1) expected = stepDown(expected, 9);
            ASSERT_EQ(fresh.knot(i), expected) << "s = " << c.s << " knot " << i;
        }
    }
}

// Runs of one bit drive both knots to 65535 or 0 and hold them there, at every rate.
TEST_F(ProbabilityRefinerRows, KnotsSaturateWithoutWrapping) {
    for (int rate = 3; rate <= 9; ++rate) {
        for (int bit = 0; bit < 2; ++bit) {
            MemoryTally t;
            ProbabilityRefiner r;
            r.create(t, 1);
            r.refine(1000, 0, rate, bit);
            for (int i = 0; i < 20000; ++i) {
                r.refine(1000, 0, rate, bit);
                ASSERT_LE(r.knot(23), 65535);
            }
            const int limit = bit ? 65535 : 0;
            EXPECT_EQ(r.knot(23), limit) << "rate " << rate << " bit " << bit;
            EXPECT_EQ(r.knot(24), limit) << "rate " << rate << " bit " << bit;
            EXPECT_EQ(r.refine(1000, 0, rate, bit), bit ? 4095 : 0) << "rate " << rate;
        }
    }
}

}  // namespace
}  // namespace lumox
