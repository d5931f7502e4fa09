/*
 * Feeds short texts to the submodel and checks the mixer inputs it adds, the memory it charges and
 * the distances behind its first two contexts. The harness splits each byte into bits and advances
 * the history before the submodel predicts, so the eighth bit already sees the whole byte.
 * Distances and context values are therefore read between bytes, when they describe the byte or
 * pair just completed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/ShortMemorySubmodel.h"
#include "model/SubmodelHarness.h"
#include "model/primitives/NumericTables.h"

namespace lumox {
namespace {

using test::SubmodelHarness;

// The harness is declared before the submodel, which is built from the harness's history and setup
// and so needs them constructed first.
struct ShortMemoryRun {
    SubmodelHarness harness;
    ShortMemorySubmodel shortMemory{harness.history, harness.setup()};
    int inputs = -1;

    void feed(std::string_view bytes) {
        harness.feed(bytes, [&](int bit) {
            shortMemory.predict(harness.mixer, bit);
            inputs = harness.mixer.addedInputs();
        });
    }
};

TEST(ShortMemorySubmodel, AddsNoInputsBeforeTheFirstByteAnd85After) {
    ShortMemoryRun run;
    std::vector<int> perBit;
    const auto predict = [&](int bit) {
        run.shortMemory.predict(run.harness.mixer, bit);
        perBit.push_back(run.harness.mixer.addedInputs());
    };
    run.harness.feedByte('a', predict);
    run.harness.feedByte('b', predict);
    // The eighth bit completes the first byte, so inputs start there: 7 zeros, then 9 entries of
    // 85, as resize fills only the added places.
    std::vector<int> expected(7, 0);  // after each of the first 7 bits
    expected.resize(16, 85);
    EXPECT_EQ(perBit, expected);
}

TEST(ShortMemorySubmodel, TablesDoNotGrowWithTheLevel) {
    for (int level : {4, 8}) {
        SCOPED_TRACE(level);
        SubmodelHarness harness(level);
        // Taken after the harness has charged its own history and mixer, so the difference is the
        // submodel's alone: 254272 + 272 = 254544 bytes at both levels.
        const int64_t before = harness.tally.current;
        ShortMemorySubmodel shortMemory(harness.history, harness.setup());
        // Five tables of 8 to 128 KiB with 64 bytes of slack each; 17 contexts of 16 bytes.
        const int64_t buckets = 8192 + 16384 + 65536 + 32768 + 131072 + 5 * 64;
        EXPECT_EQ(harness.tally.current - before, buckets + 16 * 17);
    }
}

// The distance runs back to the previous occurrence of the same byte and stops at 255: with 400
// dashes between the two letters it would be 401.
TEST(ShortMemorySubmodel, LastByteDistance) {
    struct Case {
        std::string text;
        int32_t distance;
    };
    const Case cases[] = {
        {"xaa", 1},  // an immediate repeat
        {"ab", 2},   // first seen: counted from the run's start
        {"a" + std::string(253, '-') + "a", 254},
        {"a" + std::string(254, '-') + "a", 255},
        {"a" + std::string(400, '-') + "a", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        ShortMemoryRun run;
        run.feed(c.text);
        EXPECT_EQ(run.shortMemory.lastByteDistance(), c.distance);
        const uint32_t b1 = static_cast<unsigned char>(c.text.back());
        // A quarter of the distance is at most 63 and stays below the byte at bit 8: distance 254
        // after 'a' gives 63 + (97 << 8) = 24895.
        EXPECT_EQ(run.shortMemory.contextValue(0), uint32_t(c.distance / 4) | (b1 << 8));
    }
}

TEST(ShortMemorySubmodel, PairDistanceClassIsLogarithmicOverThreeRanges) {
    struct Case {
        int32_t byteCountBefore;  // the byte count before the pair is fed
        int32_t pairClass;
    };
    // Feeding the pair adds 2 to the count, and a pair not seen before is measured from the start.
    // 65535 is used as it is, 70000 is divided by 256 to give 273, and 2^24 is divided by 65536 to
    // give 256; the offsets 128 and 256 mark the coarser ranges.
    const Case cases[] = {
        {0, scaledLog2(2)},
        {65533, scaledLog2(65535)},
        {69998, scaledLog2(273) + 128},  // first seen after 70000 bytes
        {(1 << 24) - 2, scaledLog2(256) + 256},
        {(1 << 30) - 2, scaledLog2(16384) + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byteCountBefore);
        ShortMemoryRun run;
        // Setting the count directly places the pair far into a run without feeding that many
        // bytes.
        run.harness.history.state.byteCount = c.byteCountBefore;
        run.feed("ab");
        EXPECT_EQ(run.shortMemory.pairDistanceClass(), c.pairClass);
        const uint32_t q = ('a' << 8) | 'b';
        EXPECT_EQ(run.shortMemory.contextValue(1), uint32_t(c.pairClass >> 2) | (q << 9));
    }

    // A repeated pair is measured from its last occurrence: "ab" ends at bytes 2 and 4, then at 9
    // after "xyzab", giving distances 2 and 5.
    ShortMemoryRun run;
    run.feed("abab");
    EXPECT_EQ(run.shortMemory.pairDistanceClass(), scaledLog2(2));
    run.feed("xyzab");
    EXPECT_EQ(run.shortMemory.pairDistanceClass(), scaledLog2(5));
}

}  // namespace
}  // namespace lumox
