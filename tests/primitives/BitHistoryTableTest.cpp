// The bit-history state machine: its table's invariants and the random damping of high states.
#include <gtest/gtest.h>

#include "model/primitives/BitHistoryTable.h"

namespace lumox {
namespace {

// Rows spread over the table, including the runs of one bit that stay put at the top.
TEST(BitHistoryTable, SampledRows) {
    struct Row {
        int state, next0, next1, zeros, ones;
    };
    const Row rows[] = {
        {0, 1, 2, 0, 0},        {1, 3, 5, 1, 0},        {2, 4, 6, 0, 1},
        {41, 53, 43, 6, 0},     {52, 50, 66, 0, 6},     {63, 76, 79, 2, 5},
        {248, 140, 252, 0, 40}, {249, 249, 135, 41, 0}, {250, 250, 69, 40, 1},
        {251, 80, 251, 1, 40},  {252, 140, 252, 0, 41}, {253, 0, 0, 0, 0},
        {254, 0, 0, 0, 0},      {255, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const BitHistoryState& s = BitHistoryTable::states[r.state];
        EXPECT_EQ(s.next0, r.next0) << "state " << r.state;
        EXPECT_EQ(s.next1, r.next1) << "state " << r.state;
        EXPECT_EQ(BitHistoryTable::zeros(r.state), r.zeros) << "state " << r.state;
        EXPECT_EQ(BitHistoryTable::ones(r.state), r.ones) << "state " << r.state;
    }
}

// Every context table stores these state numbers, so any edit to the table changes the model.
// The digest (FNV-1a over the 1024 bytes, state by state, field by field) pins all of it,
// including rows that the property checks below cannot tell apart.
TEST(BitHistoryTable, WholeTableDigest) {
    uint32_t digest = 2166136261u;
    for (const BitHistoryState& s : BitHistoryTable::states) {
        for (const uint8_t byte : {s.next0, s.next1, s.zeros, s.ones}) {
            digest = (digest ^ byte) * 16777619u;
        }
    }
    EXPECT_EQ(digest, 2667780930u);
}

// Properties every used state must have; a mistyped row almost always breaks one of them.
TEST(BitHistoryTable, EveryUsedStateIsConsistent) {
    for (int s = 0; s <= 252; ++s) {
        const BitHistoryState& st = BitHistoryTable::states[s];
        EXPECT_LE(st.zeros, 41) << "state " << s;
        EXPECT_LE(st.ones, 41) << "state " << s;
        // The machine never returns to the empty history nor enters the unused states.
        ASSERT_GE(st.next0, 1) << "state " << s;
        ASSERT_LE(st.next0, 252) << "state " << s;
        ASSERT_GE(st.next1, 1) << "state " << s;
        ASSERT_LE(st.next1, 252) << "state " << s;
        const BitHistoryState& after0 = BitHistoryTable::states[st.next0];
        const BitHistoryState& after1 = BitHistoryTable::states[st.next1];
        // The bit just seen is always counted.
        EXPECT_GE(after0.zeros, 1) << "state " << s;
        EXPECT_GE(after1.ones, 1) << "state " << s;
        // A history of one kind of bit stays that way while the run goes on.
        if (st.ones == 0) {
            EXPECT_EQ(after0.ones, 0) << "state " << s;
        }
        if (st.zeros == 0) {
            EXPECT_EQ(after1.zeros, 0) << "state " << s;
        }
    }
}

TEST(BitHistoryTable, AdvanceOfLowStatesIsDeterministic) {
    struct Step {
        int state, bit, next;
    };
    const Step steps[] = {{0, 0, 1}, {0, 1, 2}, {2, 0, 4}, {2, 1, 6}, {41, 1, 43}, {52, 0, 50}};
    RandomTable random;
    for (const Step& s : steps) {
        EXPECT_EQ(BitHistoryTable::advance(s.state, s.bit, random), s.next) << "state " << s.state;
    }
    EXPECT_EQ(random.position(), 0);
}

// Only a step into a state of 204 or more draws a random word, whatever state it came from.
TEST(BitHistoryTable, NoRandomWordBelowState204) {
    RandomTable random;
    int expectedDraws = 0;
    for (int s = 0; s <= 252; ++s) {
        for (int bit = 0; bit < 2; ++bit) {
            const int plain =
                bit ? BitHistoryTable::states[s].next1 : BitHistoryTable::states[s].next0;
            const int before = random.position();
            const int next = BitHistoryTable::advance(s, bit, random);
            const int draws = random.position() - before;
            if (plain < 204) {
                EXPECT_EQ(draws, 0) << "state " << s << " bit " << bit;
                EXPECT_EQ(next, plain) << "state " << s << " bit " << bit;
            } else {
                EXPECT_EQ(draws, 1) << "state " << s << " bit " << bit;
                EXPECT_TRUE(next == plain || next == plain - 4) << "state " << s << " bit " << bit;
                ++expectedDraws;
            }
        }
    }
    EXPECT_EQ(random.position(), expectedDraws);
    EXPECT_GT(expectedDraws, 0);
}

// The step survives exactly when the random word shifted left by (452 - s) >> 3 is zero: the
// top bit decides at 204 (a shift of 31), the top seven bits at 252 (a shift of 25).
TEST(BitHistoryTable, DampingFollowsTheRandomWord) {
    const int targets[] = {204, 212, 240, 252};
    for (const int target : targets) {
        int from = -1, bit = 0;
        for (int s = 0; s <= 252 && from < 0; ++s) {
            if (BitHistoryTable::states[s].next0 == target) {
                from = s;
                bit = 0;
            } else if (BitHistoryTable::states[s].next1 == target) {
                from = s;
                bit = 1;
            }
        }
        ASSERT_GE(from, 0) << "no state leads to " << target;
        RandomTable random;
        int survived = 0;
        for (int trial = 0; trial < 4000; ++trial) {
            RandomTable peek = random;
            const uint32_t r = peek.next();
            const int next = BitHistoryTable::advance(from, bit, random);
            const bool expectSurvive = (r << ((452 - target) >> 3)) == 0;
            ASSERT_EQ(next, expectSurvive ? target : target - 4) << "target " << target;
            survived += expectSurvive;
        }
        // About 4000 / 2^(32 - shift) survivors: a sanity bound on the shift, not a statistic.
        const int expected = 4000 >> (32 - ((452 - target) >> 3));
        EXPECT_GT(survived, expected / 3) << "target " << target;
        EXPECT_LT(survived, expected * 3 + 3) << "target " << target;
    }
}

}  // namespace
}  // namespace lumox
