// Initial probabilities and learning of a state estimator.
#include <gtest/gtest.h>

#include "model/primitives/StateEstimator.h"

namespace lumox {
namespace {

TEST(StateEstimator, InitialProbabilities) {
    struct Case {
        int state, probability;
    };
    // Two zeros count as 256; a mixed state keeps its counts.
    const Case cases[] = {{0, 32768},           {1, 504},         {2, 65031},
                          {252, 65523},         {253, 32768},     {255, 32768},
                          {4, (2 * 65536) / 4}, {3, 65536 / 258}, {8, (2 * 65536) / 5}};
    const StateEstimator estimator;
    for (const Case& c : cases) {
        EXPECT_EQ(estimator.probabilityOf(c.state), c.probability) << "state " << c.state;
    }
}

TEST(StateEstimator, FirstPredictLearnsIntoStateZero) {
    StateEstimator estimator;
    // The bit learnt is for the initial current state 0, whatever the new state is.
    EXPECT_EQ(estimator.predict(1, 2), 65031 >> 4);
    EXPECT_EQ(estimator.probabilityOf(0), 32896);  // 32768 + (33022 >> 8)
    EXPECT_EQ(estimator.probabilityOf(2), 65031);
    // Now state 2 is current: a 0 lowers it by the ceiling of 65031 / 256.
    EXPECT_EQ(estimator.predict(0, 0), 32896 >> 4);
    EXPECT_EQ(estimator.probabilityOf(2), 65031 - 255);
}

TEST(StateEstimator, StaysWithinSixteenBits) {
    StateEstimator estimator;
    for (int i = 0; i < 3000; ++i) estimator.predict(1, 0);
    EXPECT_EQ(estimator.probabilityOf(0), 65535);
    EXPECT_EQ(estimator.predict(1, 0), 4095);
    for (int i = 0; i < 3000; ++i) estimator.predict(0, 0);
    EXPECT_EQ(estimator.probabilityOf(0), 0);
    EXPECT_EQ(estimator.predict(0, 0), 0);
}

}  // namespace
}  // namespace lumox
