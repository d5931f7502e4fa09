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
    WordSubmodel word{harness.model};
    int inputs = -1;

    void feed(std::string_view bytes) {
        harness.feed(bytes, [&](int bit) {
            word.predict(harness.mixer, bit, harness.model.state.last4);
            inputs = harness.mixer.addedInputs();
        });
    }
};

// The hash a word of lower-case letters (or bytes >= 128) builds up in wordHistory[0].
uint32_t hashOf(std::string_view letters) {
    uint32_t h = 0;
    for (unsigned char c : letters) h = h * 8416 + c;
    return h;
}

// Contexts are numbered from 1 as the model documents them; contextValue is 0-based.
uint32_t context(const WordRun& run, int number) { return run.word.contextValue(number - 1); }

TEST(WordSubmodel, AddsNoInputsBeforeTheFirstByteAnd270After) {
    WordRun run;
    std::vector<int> perBit;
    const auto predict = [&](int bit) {
        run.word.predict(run.harness.mixer, bit, run.harness.model.state.last4);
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
        const int64_t before = harness.model.tally.current;
        WordSubmodel word(harness.model);
        const int64_t tableBytes = int64_t{1} << (22 + level);  // 2^31 at level 9
        EXPECT_EQ(harness.model.tally.current - before, tableBytes + 64 + 16 * 45);
    }
}

TEST(WordSubmodel, WordHashFoldsCaseButContextsWithTheByteStillSeeIt) {
    WordRun lower, mixed;
    lower.feed("the");
    mixed.feed("tHE");
    EXPECT_EQ(lower.word.wordHash(0), hashOf("the"));
    EXPECT_EQ(mixed.word.wordHash(0), hashOf("the"));
    EXPECT_EQ(context(lower, 1), context(mixed, 1));
    // Context 2 adds h = W0 * 271 + b1 with the byte unfolded.
    EXPECT_EQ(context(lower, 2) - context(mixed, 2), uint32_t{'e' - 'E'});
}

TEST(WordSubmodel, OnlyTheByteAfterAWordShiftsTheWordHashes) {
    WordRun run;
    run.feed("one two ");
    const uint32_t one = hashOf("one"), two = hashOf("two");
    EXPECT_EQ(run.word.wordHash(0), 0u);
    EXPECT_EQ(run.word.wordHash(1), two * 11);
    EXPECT_EQ(run.word.wordHash(2), one * 11 * 13);
    EXPECT_EQ(run.word.wordsInSentence(), 2);

    run.feed("  \n ,; ");
    EXPECT_EQ(run.word.wordHash(1), two * 11);
    EXPECT_EQ(run.word.wordHash(2), one * 11 * 13);
    EXPECT_EQ(run.word.wordHash(3), 0u);
    EXPECT_EQ(run.word.wordsInSentence(), 2);
    EXPECT_EQ(run.word.spaceCount(), 2 + 5);

    run.feed("x-");
    EXPECT_EQ(run.word.wordHash(1), uint32_t{'x'} * 11);
    EXPECT_EQ(run.word.wordHash(2), two * 11 * 13);
    EXPECT_EQ(run.word.wordHash(3), one * 11 * 13 * 17);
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
    const uint32_t one = hashOf("one"), two = hashOf("two");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WordRun run;
        run.feed(c.text);
        EXPECT_EQ(run.word.wordsInSentence(), c.wordsInSentence);
        if (c.ended) {
            // The byte that ends the sentence still sees the shifted word; from the next byte
            // on '.' stands in for the previous word and the earlier ones fall back.
            EXPECT_EQ(run.word.wordHash(1), 46u);
            EXPECT_EQ(run.word.wordHash(2), two * 11 * 7);
            EXPECT_EQ(run.word.wordHash(3), one * 11 * 13 * 5);
        } else {
            EXPECT_EQ(run.word.wordHash(1), two * 11);
        }
    }

    WordRun run;
    run.feed("one two.");
    EXPECT_EQ(context(run, 2), two * 11 + '.');
    run.feed(" ");
    EXPECT_EQ(context(run, 2), 46u + ' ');
    EXPECT_EQ(run.word.wordsInSentence(), 0);
}

TEST(WordSubmodel, HighByteIsALetterUnlessItFollowsTheEscapeByte) {
    struct Case {
        std::string text;
        uint32_t letterBit;
        uint32_t currentWord;
        int wordsInSentence;
    };
    const Case cases[] = {
        {"ab\xC8", 1, hashOf("ab\xC8"), 0},
        {"ab\x0C\xC8", 0, 0, 1},
        {"\x0C\xC8\xC8", 1, 200, 0},
        {"\xC8\x0C\xC8", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        WordRun run;
        run.feed(c.text);
        EXPECT_EQ(run.word.letterFlags() & 1, c.letterBit);
        EXPECT_EQ(run.word.wordHash(0), c.currentWord);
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
    ModelContext& model = run.harness.model;
    // Before the second line feed the line above starts before the buffer: position -1 is
    // read from the buffer's last byte.
    model.history[model.historyMask] = 'Q';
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
