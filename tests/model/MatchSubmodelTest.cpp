// Match inputs by length, the end of a match on a wrong bit, and look-ups in an empty table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/MatchSubmodel.h"
#include "model/PredictorDriver.h"
#include "model/primitives/NumericTables.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

using test::PredictorDriver;

// The match inputs follow the constant input: mixer inputs 1 and 2.
constexpr int matchInput1 = 1;
constexpr int matchInput2 = 2;

// 100 bytes without a zero, so that a match found at their repeat counts back exactly to the
// start of the repeat (the HistoryBuffer reads 0 before the run's first byte).
std::string period() {
    std::string bytes = test::randomBytes(100, 3);
    std::replace(bytes.begin(), bytes.end(), '\0', '\x01');
    return bytes;
}

// Feeds the period, then `repeated` bytes that continue it periodically.
std::string periodic(int repeated) {
    const std::string p = period();
    std::string bytes = p;
    for (int i = 0; i < repeated; ++i) bytes += p[i % p.size()];
    return bytes;
}

TEST(MatchSubmodel, NoMatchWithoutAnEarlierOccurrence) {
    PredictorDriver d(1);
    for (unsigned char c : period()) {
        d.feedByte(c);
        ASSERT_EQ(d.composite().matchSubmodel().matchLength(), 0);
        ASSERT_EQ(d.input(matchInput1), 0);
        ASSERT_EQ(d.input(matchInput2), 0);
    }
}

TEST(MatchSubmodel, InputsGrowWithTheLength) {
    struct Case {
        int repeated;
        int length;
    };
    // At level 1 the hash covers the last 6 bytes, so the repeat is found after 6 of its bytes
    // and then grows by one per byte, up to 2047.
    for (const Case& c : {Case{6, 6}, Case{32, 32}, Case{40, 40}, Case{2100, 2047}}) {
        SCOPED_TRACE(c.repeated);
        PredictorDriver d(1);
        const std::string bytes = periodic(c.repeated);
        d.feed(bytes);
        ASSERT_EQ(d.composite().matchSubmodel().matchLength(), c.length);
        const int next = static_cast<unsigned char>(period()[c.repeated % 100]);
        const int sign = (next & 0x80) ? 1 : -1;
        EXPECT_EQ(d.input(matchInput1), sign * scaledLog2(c.length) * 7);
        EXPECT_EQ(d.input(matchInput2), sign * std::min(c.length, 32) * 64);
        if (c.length >= 32) {
            EXPECT_EQ(std::abs(d.input(matchInput2)), 2048);
        }
        if (c.length == 2047) {
            EXPECT_EQ(std::abs(d.input(matchInput1)), 1225);
        }

        // Follow the predicted byte for two bits, then contradict it: silent for the rest.
        d.feedBit((next >> 7) & 1);
        EXPECT_EQ(d.input(matchInput2), ((next & 0x40) ? 1 : -1) * std::min(c.length, 32) * 64);
        d.feedBit(((next >> 6) & 1) ^ 1);
        for (int bit = 2; bit < 8; ++bit) {
            EXPECT_EQ(d.composite().matchSubmodel().matchLength(), 0);
            EXPECT_EQ(d.input(matchInput1), 0);
            EXPECT_EQ(d.input(matchInput2), 0);
            d.feedBit(0);
        }
    }
}

// A match whose context agrees only in its last byte (a hash collision, made here by changing
// the earlier occurrence after it was hashed) has length 1: inputs 0 and +-64.
TEST(MatchSubmodel, LengthOneMatch) {
    PredictorDriver d(1);
    d.feed("qwerty");
    d.model.history.bytes[4] = '#';  // was 't'
    d.feed("zzqwerty");
    ASSERT_EQ(d.composite().matchSubmodel().matchLength(), 1);
    EXPECT_EQ(d.composite().matchSubmodel().matchPosition(), 6);
    EXPECT_EQ(d.input(matchInput1), 0);
    EXPECT_EQ(d.input(matchInput2), -64);  // 'z' = 0x7A: the first bit is 0
}

}  // namespace
}  // namespace lumox
