// Input layout, sentence marks in the hashes, run inputs and the weight-set selectors.
#include <gtest/gtest.h>

#include <string>

#include "model/CompositeModel.h"
#include "model/PredictorDriver.h"
#include "model/primitives/NumericTables.h"

namespace lumox {
namespace {

using test::PredictorDriver;

// Hash of the last k bytes of `bytes` as if nothing extra had entered: sum of b * 257^age.
uint32_t plainHash(const std::string& bytes, int k) {
    uint32_t h = 0;
    const int n = static_cast<int>(bytes.size());
    for (int i = std::max(0, n - k); i < n; ++i)
        h = h * 257u + static_cast<unsigned char>(bytes[i]);
    return h;
}

TEST(CompositeModel, InputCountsPerLevel) {
    struct Case {
        int level;
        int firstByte;  // while no context is set; level <= 3: 1 + 2 + 3, padded to 8
        int later;
    };
    // At level 4 the masked-context submodel's nine direct inputs come from the first bit on.
    for (const Case& c : {Case{1, 8, 48}, Case{3, 8, 48}, Case{4, 16, 448}}) {
        SCOPED_TRACE(c.level);
        PredictorDriver d(c.level);
        d.feedBit(0);
        EXPECT_EQ(d.composite().neuralMixer().addedInputs(), c.firstByte);
        for (int i = 6; i >= 0; --i) d.feedBit(('a' >> i) & 1);
        d.feed("bc");
        EXPECT_EQ(d.composite().neuralMixer().addedInputs(), c.later);
        d.feedBit(1);
        EXPECT_EQ(d.composite().neuralMixer().addedInputs(), c.later);
    }
}

// A sentence end followed by a different byte enters a zero into the hashes and itself a
// second time into last4Sentence, when the byte after it arrives.
TEST(CompositeModel, SentenceEndEntersAZero) {
    for (char mark : {'.', '?', '!', ')'}) {
        SCOPED_TRACE(std::string(1, mark));
        const std::string seen = std::string("x") + mark + " ";
        PredictorDriver d(1);
        d.feed(seen);
        const std::string withZero = std::string("x") + mark + '\0' + " ";
        for (int k = 1; k <= 13; ++k) {
            EXPECT_EQ(d.composite().orderHash(k), plainHash(withZero, k)) << k;
        }
        const uint32_t m = static_cast<unsigned char>(mark);
        EXPECT_EQ(d.composite().last4Sentence(), 0x78000000u | m << 16 | m << 8 | ' ');
        EXPECT_EQ(d.composite().orderHash(0), 0u);
    }
    // A mark followed by itself, or preceded by itself, enters nothing extra.
    for (const std::string bytes : {"x..", "..y", "ab.."}) {
        SCOPED_TRACE(bytes);
        PredictorDriver d(1);
        d.feed(bytes);
        for (int k = 1; k <= 13; ++k) EXPECT_EQ(d.composite().orderHash(k), plainHash(bytes, k));
        EXPECT_EQ(d.composite().last4Sentence(), d.model.history.state.last4);
    }
}

// Level <= 3 layout: constant, 2 match, 42 order table, then the three run inputs.
TEST(CompositeModel, RunInputsFollowALongRepeat) {
    constexpr int firstRunInput = 45;
    PredictorDriver d(1);
    d.feed(std::string(300, 'a'));  // far more than 255 repeats: the counts stay at 255
    const int full = scaledLog2(256) * 16;
    // 'a' = 0110 0001
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.input(firstRunInput + i), -full) << i;
    d.feedBit(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.input(firstRunInput + i), full) << i;
    for (int bit : {1, 1, 0, 0, 0, 1}) d.feedBit(bit);  // 0110 001: no longer 'a'
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.input(firstRunInput + i), 0) << i;
}

SelectorInputs selectorInputs(int bp, int pb, int b1, int b2, int b3) {
    return SelectorInputs{bp, pb, b1, b2, b3, 0, 0, 0, 0};
}

TEST(CompositeModel, SelectorFourReadsTheBytesBefore) {
    struct Case {
        int bp, pb, b1, b2, b3;
        int expected;
    };
    const Case cases[] = {
        // At bit position 1 bit 7 of b3 stands in for bit 6.
        {1, 0b11, 'a', 'b', 0x80, 192 + (32 + 3) * 8 + 3},
        {1, 0b11, 'a', 'b', 0x7F, 128 + (32 + 3) * 8 + 3},
        {1, 0b10, 'a', 'b', 0xFF, 64 + (32 + 3) * 8 + 3},
        {2, 0b101, 'a', 'b', 0xFF, 64 + (64 + 3) * 8 + 3},
        // From bit position 5 on the position counts as 5.
        {5, 0b101101, 'a', 'b', 0, 64 + (160 + 3) * 8 + 3},
        {7, 0b11111111, 'a', 'b', 0, 192 + (160 + 3) * 8 + 3},
        // Space and line feed select as 16.
        {6, 0b1000000, ' ', '\n', 0, 0 + 160 * 8 + 0},
        {6, 0b1000000, 0xE0, 0xE0, 0, 0 + (160 + 7) * 8 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bp " << c.bp << " pb " << c.pb << " b3 " << c.b3);
        EXPECT_EQ(CompositeModel::selectorValues(selectorInputs(c.bp, c.pb, c.b1, c.b2, c.b3))[3],
                  c.expected);
    }
    // At a byte boundary: letter flags, byte classes and the high nibble of b1.
    SelectorInputs in = selectorInputs(0, 1, 'a', 'b', 'c');
    in.classHistory = 0xE;
    in.letterFlags = 0b1100;
    EXPECT_EQ(CompositeModel::selectorValues(in)[3], 3 + 12 + 0x60);
}

// Every selector stays inside its own range, or it would train another selector's sets.
TEST(CompositeModel, SelectorsStayInTheirRanges) {
    for (int bp = 0; bp < 8; ++bp) {
        for (int pb = 1 << bp; pb < (2 << bp); ++pb) {
            for (int known = 0; known <= 6; known += 6) {
                for (uint32_t ones : {0u, 0xFFFFFFFFu}) {
                    for (int b : {0, 10, 32, 0x7F, 0xFF}) {
                        const SelectorInputs in{bp,    pb,   b,    255 - b,         b,
                                                known, ones, ones, ones ? 10000 : 0};
                        const auto v = CompositeModel::selectorValues(in);
                        for (int i = 0; i < CompositeModel::selectorCount; ++i) {
                            ASSERT_GE(v[i], 0) << i;
                            ASSERT_LT(v[i], CompositeModel::selectorRanges[i]) << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumox
