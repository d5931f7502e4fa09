#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "model/MaskedContextSubmodel.h"
#include "model/SubmodelHarness.h"
#include "model/WordSubmodel.h"

namespace lumox {
namespace {

using test::SubmodelHarness;

// The word submodel runs first, as in the composite model: the masked contexts read its state
// of the same byte. last4Sentence is passed in by the caller; these tests pick it freely.
struct MaskedRun {
    SubmodelHarness harness;
    WordSubmodel word{harness.model};
    MaskedContextSubmodel masked{harness.model};
    uint32_t last4Sentence = 0;
    int maskedInputs = -1;

    void feed(std::string_view bytes) {
        harness.feed(bytes, [&](int bit) { predictBit(bit); });
    }
    void predictBit(int bit) {
        word.predict(harness.mixer, bit, last4Sentence);
        const int before = harness.mixer.addedInputs();
        masked.predict(harness.mixer, bit, last4Sentence, word);
        maskedInputs = harness.mixer.addedInputs() - before;
    }
};

TEST(MaskedContextSubmodel, DirectTablesAddInputsFromTheFirstBitHashedOnesAfterTheFirstByte) {
    MaskedRun run;
    std::vector<int> perBit;
    const auto predict = [&](int bit) {
        run.predictBit(bit);
        perBit.push_back(run.maskedInputs);
    };
    run.harness.feedByte('a', predict);
    run.harness.feedByte('b', predict);
    std::vector<int> expected(7, 9);  // after each of the first 7 bits
    expected.resize(16, 45);
    EXPECT_EQ(perBit, expected);
}

TEST(MaskedContextSubmodel, ChargesItsHashedAndDirectTables) {
    SubmodelHarness harness;
    const int64_t before = harness.model.tally.current;
    MaskedContextSubmodel masked(harness.model);
    const int64_t hashed = (int64_t{1} << 21) + 64 + 16 * 6;  // 2^(17 + level) at level 4
    const int64_t direct = 2 * (4 * 65536 + 32768 + 65536 + 4096 + 16384 + 2048);
    EXPECT_EQ(harness.model.tally.current - before, hashed + direct);
}

TEST(MaskedContextSubmodel, EqualMaskedBytesStillGiveSixDifferentContexts) {
    MaskedRun run;
    run.feed(std::string_view("\0\0\0\0", 4));
    const uint32_t offsets[MaskedContextSubmodel::hashedContextCount] = {0, 1, 2, 3, 4, 6};
    for (int i = 0; i < MaskedContextSubmodel::hashedContextCount; ++i) {
        EXPECT_EQ(run.masked.hashedContext(i), offsets[i]);
    }
    run.last4Sentence = 0x41424344;
    run.feed("\x07\x0F\x1F\xFF");
    EXPECT_EQ(run.masked.hashedContext(1), 0x000010F0u + 1);  // last4 & 0xF0F0F0F0
    EXPECT_EQ(run.masked.hashedContext(2), 0x00404040u + 2);
    EXPECT_EQ(run.masked.hashedContext(3), 0x40404040u + 3);
    EXPECT_EQ(run.masked.hashedContext(4), 0x00404040u + 4);
    EXPECT_EQ(run.masked.hashedContext(5), 0x000010FFu + 6);
}

TEST(MaskedContextSubmodel, ReadsTheWordStateOfTheSameByte) {
    MaskedRun run;
    run.feed("ab ");
    // A fresh line starts at position -2, so after three bytes the column is 5; a stale read
    // (before the word submodel took the space in) would give 4.
    EXPECT_EQ(run.word.column(), 5);
    EXPECT_EQ(run.masked.directContext(8), 5u);
    EXPECT_EQ(run.masked.directContext(7), 0u);  // a space is not a class 1 byte
    run.feed("c");
    EXPECT_EQ(run.masked.directContext(8), 0u);  // only right after a space

    MaskedRun words;
    words.feed("one two \x90");
    EXPECT_EQ(words.masked.directContext(7), 2u);  // wordsInSentence after a class 1 byte
    EXPECT_EQ(words.masked.directContext(4), words.word.letterFlags() & 0x7F);
    EXPECT_EQ(words.masked.hashedContext(0), words.word.letterFlags() & 0x1FFFF);
}

TEST(MaskedContextSubmodel, SingleEarlierBytesAndClassContexts) {
    MaskedRun run;
    run.feed("wxyz");
    EXPECT_EQ(run.masked.directContext(0), uint32_t{'z'});
    EXPECT_EQ(run.masked.directContext(1), uint32_t{'y'});
    EXPECT_EQ(run.masked.directContext(2), uint32_t{'x'});
    EXPECT_EQ(run.masked.directContext(3), uint32_t{'w'});
    // Four class-2 bytes, all letters: classes 0b10101010, letter flags 0b1111.
    EXPECT_EQ(run.masked.directContext(6), 0xAu);
    EXPECT_EQ(run.masked.directContext(5), ('z' >> 4) + ((8u + 12 * 4) * 4));
}

}  // namespace
}  // namespace lumox
