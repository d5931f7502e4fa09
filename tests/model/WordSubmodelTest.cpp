#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/SubmodelHarness.h"
#include "model/WordSubmodel.h"

namespace lumox {
namespace {

using test::SubmodelHarness;

// One word submodel on its own coding state; `inputs` is what it added for the last bit.
struct WordRun {
    SubmodelHarness harness;
    WordSubmodel word{harness.history, harness.setup()};
    int inputs = -1;

    void feed(std::string_view bytes) {
        harness.feed(bytes, [&](int bit) {
            word.predict(harness.mixer, bit, harness.history.state.last4);
            inputs = harness.mixer.addedInputs();
        });
    }
};

// Contexts are numbered from 1 as the model documents them; contextValue is 0-based.
uint32_t context(const WordRun& run, int number) { return run.word.contextValue(number - 1); }

// What a fresh run fed `bytes` holds: the hash of the word `k` words back, context `number`.
uint32_t hashAfter(std::string_view bytes, int k) {
    WordRun run;
    run.feed(bytes);
    return run.word.wordHash(k);
}
uint32_t contextAfter(std::string_view bytes, int number) {
    WordRun run;
    run.feed(bytes);
    return context(run, number);
}

TEST(WordSubmodel, AddsNoInputsBeforeTheFirstByteAnd270After) {
    WordRun run;
    std::vector<int> perBit;
    const auto predict = [&](int bit) {
        run.word.predict(run.harness.mixer, bit, run.harness.history.state.last4);
        perBit.push_back(run.harness.mixer.addedInputs());
    };
    run.harness.feedByte('a', predict);
    run.harness.feedByte('b', predict);
    // The first byte's contexts are set once it is complete, at the 8th bit.
    std::vector<int> expected(7, 0);  // after each of the first 7 bits
    expected.resize(16, 270);
    EXPECT_EQ(perBit, expected);
}

// The statistics line prints the tally's peak, so what a table charges is part of the output:
// its buckets plus 64 bytes of alignment slack, and four 32-bit entries per context.
TEST(WordSubmodel, ChargesItsTableSizedInSixtyFourBitsUpToLevel9) {
    for (int level : {4, 9}) {
        SCOPED_TRACE(level);
        SubmodelHarness harness(level);
        const int64_t before = harness.tally.current;
        WordSubmodel word(harness.history, harness.setup());
        const int64_t tableBytes = int64_t{1} << (22 + level);  // 2^31 at level 9
        EXPECT_EQ(harness.tally.current - before, tableBytes + 64 + 16 * 45);
    }
}

TEST(WordSubmodel, WhatItHasSeenAWordFollowedByItForesees) {
    // After a sentence seen many times, the inputs for the byte that follows a word in it lean
    // the way that byte goes, far more firmly than in a run that saw the words only once.
    const std::string sentence = "the cat sat on the mat, the dog sat on the log. ";
    WordRun trained;
    for (int i = 0; i < 40; ++i) trained.feed(sentence);
    trained.feed("the dog sat on the l");
    WordRun fresh;
    fresh.feed("the dog sat on the l");
    const auto predict = [](WordRun& run) {
        return [&run](int bit) {
            run.word.predict(run.harness.mixer, bit, run.harness.history.state.last4);
        };
    };
    const auto fromStart = [] { return 0; };
    const int64_t trainedLean = trained.harness.leanTowards('o', fromStart, predict(trained));
    const int64_t freshLean = fresh.harness.leanTowards('o', fromStart, predict(fresh));
    EXPECT_GT(freshLean, 0);
    EXPECT_GT(trainedLean, 8 * freshLean);
}

TEST(WordSubmodel, WordHashFoldsCaseButContextsWithTheByteStillSeeIt) {
    WordRun lower, mixed;
    lower.feed("the");
    mixed.feed("tHE");
    EXPECT_NE(lower.word.wordHash(0), 0u);
    EXPECT_EQ(mixed.word.wordHash(0), lower.word.wordHash(0));
    EXPECT_NE(hashAfter("tha", 0), lower.word.wordHash(0));
    EXPECT_EQ(context(lower, 1), context(mixed, 1));
    EXPECT_NE(context(lower, 2), context(mixed, 2));  // context 2 adds the byte unfolded
}

TEST(WordSubmodel, OnlyTheByteAfterAWordShiftsTheWordHashes) {
    // The hash k words back depends on that word alone: a run with another word in between
    // has the same one.
    WordRun run;
    run.feed("one two ");
    EXPECT_EQ(run.word.wordHash(0), 0u);
    EXPECT_EQ(run.word.wordHash(1), hashAfter("two ", 1));
    EXPECT_EQ(run.word.wordHash(2), hashAfter("one six ", 2));
    EXPECT_NE(run.word.wordHash(1), run.word.wordHash(2));
    EXPECT_EQ(run.word.wordsInSentence(), 2);

    const uint32_t one = run.word.wordHash(2), two = run.word.wordHash(1);
    run.feed("  \n ,; ");
    EXPECT_EQ(run.word.wordHash(1), two);
    EXPECT_EQ(run.word.wordHash(2), one);
    EXPECT_EQ(run.word.wordHash(3), 0u);
    EXPECT_EQ(run.word.wordsInSentence(), 2);
    EXPECT_EQ(run.word.spaceCount(), 2 + 5);

    run.feed("x-");
    EXPECT_EQ(run.word.wordHash(1), hashAfter("x-", 1));
    EXPECT_EQ(run.word.wordHash(2), hashAfter("two x-", 2));
    EXPECT_EQ(run.word.wordHash(3), hashAfter("one six x-", 3));
    EXPECT_EQ(run.word.wordsInSentence(), 3);
}

TEST(WordSubmodel, SentenceEndsOnlyAtADotOrQuestionMarkRightAfterAWord) {
    struct Case {
        const char* text;
        int wordsInSentence;
        bool ended;
    };
    const Case cases[] = {
        {"one two.", 0, true},  {"one two?", 0, true},   {"one two!", 2, false},
        {"one two)", 2, false}, {"one two .", 2, false}, {"one two..", 0, true},
    };
    const uint32_t open = hashAfter("one two", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WordRun run;
        run.feed(c.text);
        EXPECT_EQ(run.word.wordsInSentence(), c.wordsInSentence);
        if (c.ended) {
            // The byte that ends the sentence still sees the shifted word; from the next byte
            // on the end stands in for the previous word, whatever the sentence held, and the
            // words fall back one place each.
            EXPECT_EQ(run.word.wordHash(1), hashAfter("six ten.", 1));
            EXPECT_EQ(run.word.wordHash(2), hashAfter("six two.", 2));
            EXPECT_EQ(run.word.wordHash(3), hashAfter("one ten.", 3));
            EXPECT_NE(run.word.wordHash(2), open);
        } else {
            EXPECT_EQ(run.word.wordHash(1), hashAfter("one two ", 1));
        }
    }

    WordRun run;
    run.feed("one two.");
    EXPECT_NE(context(run, 2), contextAfter("one two ", 2));
    run.feed(" ");
    EXPECT_EQ(context(run, 2), contextAfter("six ten. ", 2));
    EXPECT_EQ(run.word.wordsInSentence(), 0);
}

TEST(WordSubmodel, HighByteIsALetterUnlessItFollowsTheEscapeByte) {
    struct Case {
        std::string text;
        uint32_t letterBit;
        std::string word;  // what the current word's hash is the hash of ("": none)
        int wordsInSentence;
    };
    const Case cases[] = {
        {"ab\xC8", 1, "ab\xC8", 0},
        {"ab\x0C\xC8", 0, "", 1},
        {"\x0C\xC8\xC8", 1, "\xC8", 0},
        {"\xC8\x0C\xC8", 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        WordRun run;
        run.feed(c.text);
        EXPECT_EQ(run.word.letterFlags() & 1, c.letterBit);
        EXPECT_EQ(run.word.wordHash(0), c.word.empty() ? 0u : hashAfter(c.word, 0));
        EXPECT_EQ(run.word.wordsInSentence(), c.wordsInSentence);
    }
}

TEST(WordSubmodel, SpaceAndLetterCountsCoverTheLast32Bytes) {
    WordRun run;
    run.feed(std::string(40, 'a'));
    EXPECT_EQ(run.word.letterCount(), 32);
    EXPECT_EQ(run.word.letterFlags(), 0xFFFFFFFFu);
    run.feed(std::string(31, ' '));
    EXPECT_EQ(run.word.letterCount(), 1);
    EXPECT_EQ(run.word.spaceCount(), 31);
    run.feed(" ");
    EXPECT_EQ(run.word.letterCount(), 0);
    EXPECT_EQ(run.word.spaceCount(), 32);
    EXPECT_EQ(run.word.spaceFlags(), 0xFFFFFFFFu);
    EXPECT_EQ(context(run, 22), 32u);  // letterCount * 64 + spaceCount
}

TEST(WordSubmodel, ColumnCountsFromTheLineFeedAndStopsAt31) {
    WordRun run;
    run.feed("ab\n");
    EXPECT_EQ(run.word.column(), 1);
    run.feed(std::string(29, 'x'));
    EXPECT_EQ(run.word.column(), 30);
    run.feed("x");
    EXPECT_EQ(run.word.column(), 31);
    run.feed(std::string(100, 'y'));
    EXPECT_EQ(run.word.column(), 31);
    run.feed("\n\n");
    EXPECT_EQ(run.word.column(), 1);
}

TEST(WordSubmodel, ByteAboveComesFromThePreviousLine) {
    WordRun run;
    CodedHistory& history = run.harness.history;
    // Before the second line feed the line above starts before the buffer: position -1 is
    // read from the buffer's last byte.
    history.bytes[history.mask] = 'Q';
    run.feed("ab\n");
    EXPECT_EQ(context(run, 14), (1u << 16) | ('\n' << 8) | 'Q');
    run.feed("xyz\n");
    EXPECT_EQ(context(run, 14), (1u << 16) | ('\n' << 8) | 'x');
    run.feed("k");
    EXPECT_EQ(context(run, 14), (2u << 16) | ('k' << 8) | 'y');
    EXPECT_EQ(context(run, 15), (2u << 8) | 'k');
    EXPECT_EQ(context(run, 16), 0u);
    run.feed(" ");
    EXPECT_EQ(context(run, 16), 3u);
}

TEST(WordSubmodel, SuccessorsAreRecordedBeforeTheyAreRead) {
    WordRun run;
    run.feed("aa");
    EXPECT_EQ(context(run, 31), 0x6161u);  // u = (successors['a'] << 8) | 'a'
    WordRun pairs;
    pairs.feed("xabcabdab");
    // 'b' was followed by 'c' and then 'd'; so was the pair "ab".
    EXPECT_EQ(context(pairs, 29), 0x6462u);
    EXPECT_EQ(context(pairs, 31), 0x636462u);
    EXPECT_EQ(context(pairs, 32), 0x646162u);
    EXPECT_EQ(context(pairs, 33), 0x63646162u);
}

TEST(WordSubmodel, WordsInSentenceContextOnlyAfterAClassOneByte) {
    WordRun run;
    run.feed("one two \x90");
    EXPECT_EQ(context(run, 12), 8u * 2);
    run.feed("\xE0");  // class 0
    EXPECT_EQ(context(run, 12), 0u);
}

}  // namespace
}  // namespace lumox
