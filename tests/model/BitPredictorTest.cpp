// The coding state as update() advances it, even odds at the start, determinism and learning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/BitPredictor.h"
#include "model/PredictorDriver.h"
#include "support/TestSupport.h"

namespace lumox {
namespace {

using test::PredictorDriver;

TEST(BitPredictor, FirstBitOfEveryPredictorIsEvenOdds) {
    PredictorDriver d(1);
    EXPECT_EQ(d.predictor.probability(), 2048);
    d.feedBit(1);
    EXPECT_GE(d.predictor.probability(), 0);
    EXPECT_LE(d.predictor.probability(), 4095);

    // A later coder over the same model starts at even odds too.
    BitPredictor second(d.model);
    EXPECT_EQ(second.probability(), 2048);
}

TEST(BitPredictor, ByteCompletesAfterEightBits) {
    PredictorDriver d(1);
    for (int i = 7; i >= 5; --i) d.feedBit((0xA5 >> i) & 1);
    EXPECT_EQ(d.model.history.state.partialByte, 0b1101);
    EXPECT_EQ(d.model.history.state.bitPosition, 3);
    EXPECT_EQ(d.model.history.state.byteCount, 0);
    for (int i = 4; i >= 0; --i) d.feedBit((0xA5 >> i) & 1);
    EXPECT_EQ(d.model.history.state.partialByte, 1);
    EXPECT_EQ(d.model.history.state.bitPosition, 0);
    EXPECT_EQ(d.model.history.state.byteCount, 1);
    EXPECT_EQ(d.model.history.state.recent[1], 0xA5);
    EXPECT_EQ(d.model.history.at(0), 0xA5);
    EXPECT_EQ(d.model.history.state.last4, 0xA5u);
}

// After 'a' and a sentence mark: which histories see the mark twice or as a sentence end.
TEST(BitPredictor, SentenceMarksInTheHistories) {
    struct Case {
        char mark;
        int recent2;
        uint32_t classLow4;  // 'a' is class 2; '.' '!' ')' class 3, '?' class 2
    };
    const Case cases[] = {
        {'.', '.', 15}, {')', '.', 15}, {'?', '.', 10}, {'!', 'a', 11}, {',', 'a', 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.mark));
        PredictorDriver d(1);
        d.feed(std::string("a") + c.mark);
        const CodingState& s = d.model.history.state;
        const uint32_t m = static_cast<unsigned char>(c.mark);
        const bool marked = c.mark != ',';
        EXPECT_EQ(s.recent[1], c.mark);
        EXPECT_EQ(s.recent[2], c.recent2);
        EXPECT_EQ(s.classHistory & 15, c.classLow4);
        EXPECT_EQ(s.last4, 0x6100u | m);
        EXPECT_EQ(s.last4PunctTwice, marked ? (0x610000u | m << 8 | m) : (0x6100u | m));
        EXPECT_EQ(s.classHistoryMarked & 1023, marked ? 1023u : c.classLow4);
        // The nibble of the byte before a mark is replaced by 2.
        EXPECT_EQ(s.nibbleHistory & 255, (marked ? 0x20u : 0x60u) | (m >> 4));
    }
}

std::vector<int> probabilities(int level, const std::string& text) {
    PredictorDriver d(level);
    std::vector<int> out;
    out.reserve(text.size() * 8);
    for (unsigned char c : text) {
        for (int i = 7; i >= 0; --i) {
            d.feedBit((c >> i) & 1);
            out.push_back(d.predictor.probability());
        }
    }
    return out;
}

TEST(BitPredictor, FreshModelsPredictIdentically) {
    const std::string text =
        test::readFile(test::testData("prose.txt")).substr(0, 6000) + test::randomBytes(1000, 7);
    for (int level : {2, 4}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(probabilities(level, text), probabilities(level, text));
    }
}

// Gross faults anywhere in the chain (a sign, a wrong input, a stuck refiner) show up as
// costs far from what a context-mixing model reaches on English text.
TEST(BitPredictor, LearnsTextAndRepeats) {
    const std::string text = test::readFile(test::testData("prose.txt")).substr(0, 12000);
    for (int level : {1, 4}) {
        SCOPED_TRACE(level);
        PredictorDriver d(level);
        const double first = d.feed(text) / text.size();
        const double again = d.feed(text) / text.size();
        EXPECT_LT(first, 4.2);
        EXPECT_LT(again, 0.3);
    }
}

}  // namespace
}  // namespace lumox
