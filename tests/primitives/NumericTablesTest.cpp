// The logistic, logit and scaledLog2 tables at their fixed points and across their ranges.
#include <gtest/gtest.h>

#include "model/primitives/NumericTables.h"

namespace lumox {
namespace {

struct Case {
    int in;
    int out;
};

TEST(Logistic, FixedPointsAndLimits) {
    const Case cases[] = {
        {0, 2047},
        {2047, 4094},
        {-2047, 1},
        {2048, 4095},
        {-2048, 0},
        {1 << 30, 4095},
        {-(1 << 30), 0},
        {128, 2549},
        {-128, 1546},
        // Negative values interpolate from the knot below: -1 is knots 15 and 16 with weight 127.
        {-1, (1546 * 1 + 2047 * 127 + 64) >> 7},
        {64, (2047 * 64 + 2549 * 64 + 64) >> 7},
    };
    for (const Case& c : cases) EXPECT_EQ(logistic(c.in), c.out) << "d = " << c.in;
}

TEST(Logistic, HitsEveryKnotAndNeverDecreases) {
    for (int i = 0; i <= 32; ++i) {
        const int d = (i - 16) * 128;
        if (d >= -2047 && d <= 2047) {
            EXPECT_EQ(logistic(d), logisticKnots[i]) << "knot " << i;
        }
    }
    for (int d = -2048; d <= 2048; ++d) ASSERT_LE(logistic(d - 1), logistic(d)) << "d = " << d;
}

TEST(Logit, FixedPoints) {
    const Case cases[] = {{0, -2047}, {1, -2047},   {2, -1984},  {2047, 0},
                          {2048, 1},  {4094, 1984}, {4095, 2047}};
    for (const Case& c : cases) EXPECT_EQ(logit(c.in), c.out) << "p = " << c.in;
}

// logit(p) is the smallest stretched x with logistic(x) >= p; 4095 is pinned to 2047.
TEST(Logit, IsTheSmallestPreimageOfLogistic) {
    for (int p = 0; p < 4095; ++p) {
        const int x = logit(p);
        ASSERT_GE(logistic(x), p) << "p = " << p;
        if (x > -2047) {
            ASSERT_LT(logistic(x - 1), p) << "p = " << p;
        }
    }
}

TEST(ScaledLog2, FixedPoints) {
    const Case cases[] = {{0, 0},  {1, 0},     {2, 16},     {3, 25},
                          {4, 32}, {256, 128}, {4096, 192}, {65535, 255}};
    for (const Case& c : cases) EXPECT_EQ(scaledLog2(c.in), c.out) << "x = " << c.in;
}

// Within one of 16 * log2(x) everywhere, and non-decreasing.
TEST(ScaledLog2, TracksSixteenLog2) {
    for (uint32_t x = 2; x < 65536; ++x) {
        ASSERT_LE(scaledLog2(x - 1), scaledLog2(x)) << "x = " << x;
        int exact = 0;
        while ((2u << (exact / 16)) <= x) exact += 16;  // 16 * floor(log2(x))
        ASSERT_GE(scaledLog2(x), exact) << "x = " << x;
        ASSERT_LE(scaledLog2(x), exact + 16) << "x = " << x;
    }
}

}  // namespace
}  // namespace lumox
