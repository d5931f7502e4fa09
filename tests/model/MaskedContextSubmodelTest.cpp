#include <gtest/gtest.h>

#include <string>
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
    WordSubmodel word{harness.history, harness.setup()};
    MaskedContextSubmodel masked{harness.history, harness.setup()};
    uint32_t last4Sentence = 0;
    int maskedInputs = -1;
    int maskedFirst = 0;  // where the masked submodel's inputs begin

    void feed(std::string_view bytes) {
        harness.feed(bytes, [&](int bit) { predictBit(bit); });
    }
    void predictBit(int bit) {
        word.predict(harness.mixer, bit, last4Sentence);
        maskedFirst = harness.mixer.addedInputs();
        masked.predict(harness.mixer, bit, last4Sentence, word);
        maskedInputs = harness.mixer.addedInputs() - maskedFirst;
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
    const int64_t before = harness.tally.current;
    MaskedContextSubmodel masked(harness.history, harness.setup());
    const int64_t hashed = (int64_t{1} << 21) + 64 + 16 * 6;  // 2^(17 + level) at level 4
    const int64_t direct = 2 * (4 * 65536 + 32768 + 65536 + 4096 + 16384 + 2048);
    EXPECT_EQ(harness.tally.current - before, hashed + direct);
}

TEST(MaskedContextSubmodel, WhatItHasSeenItForesees) {
    // After a run of bytes has been seen many times, the masked contexts' inputs lean towards the
    // next byte's bits more firmly than in a run that saw the bytes before it only once.
    const std::string pattern = "0123456789:;<=>?@ABC";
    MaskedRun trained;
    for (int i = 0; i < 60; ++i) trained.feed(pattern);
    trained.feed("01234");
    MaskedRun fresh;
    fresh.feed("01234");
    const auto predict = [](MaskedRun& run) { return [&run](int bit) { run.predictBit(bit); }; };
    const auto first = [](MaskedRun& run) { return [&run] { return run.maskedFirst; }; };
    const int64_t trainedLean = trained.harness.leanTowards('5', first(trained), predict(trained));
    const int64_t freshLean = fresh.harness.leanTowards('5', first(fresh), predict(fresh));
    EXPECT_GT(freshLean, 0);
    EXPECT_GT(trainedLean, 2 * freshLean);
}

TEST(MaskedContextSubmodel, EqualMaskedBytesStillGiveSixDifferentContexts) {
    MaskedRun run;
    run.feed(std::string_view("\0\0\0\0", 4));
    for (int i = 0; i < MaskedContextSubmodel::hashedContextCount; ++i) {
        for (int j = 0; j < i; ++j)
            EXPECT_NE(run.masked.hashedContext(i), run.masked.hashedContext(j)) << i << " " << j;
    }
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
