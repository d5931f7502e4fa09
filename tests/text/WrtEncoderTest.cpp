// The WRT encoder: the stream layout, word codes, case marks, escapes, punctuation spacing and
// partial words, each checked byte for byte and decoded back.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "text/WrtEncoder.h"

namespace lumox::test {
namespace {

constexpr int32_t allOptions =
    capitalMarks | punctuationSpacing | textOnly | useDictionary | partialWords;
// Words 1..6 of the example dictionary; with no charset letters code byte k is 128 + k.
const std::vector<std::string> exampleWords = {"hello", "world",      "end",
                                               "word",  "greenhouse", "cat"};

std::string code(int wordNumber) { return std::string(1, static_cast<char>(127 + wordNumber)); }

struct ExampleCase {
    const char* name;
    std::string text;
    std::string symbols;
};

TEST(WrtEncoder, ExamplesEncodeAsDocumentedAndDecodeBack) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(exampleWords));
    const std::string ctrl6(1, '\6'), ctrl7(1, '\7'), ctrl8(1, '\b');
    const ExampleCase cases[] = {
        {"capital", "Hello", std::string("@") + code(1)},
        {"upper word", "HELLO world", ctrl7 + code(1) + " " + code(2)},
        {"upper run into lower", "ABc", ctrl7 + "ab" + ctrl6 + "c"},
        {"inner capital splits", "McDonald", "@mc@donald"},
        {"stop after a word", "end.\n", code(3) + " " + ctrl8 + ".\n"},
        {"opening bracket", " (word", std::string(" (") + ctrl6 + " " + code(4)},
        {"prefix match", "greenhouses", code(5) + "s"},
        {"stop that ends the text", "x.", "x."},
        {"escaped controls", "a\x0C\x06\x07\x0E@\b",
         "a\x0C\x0C\x0C\x06\x0C\x07\x0C\x0E\x0C@\x0C\b"},
    };
    for (const ExampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = h.encodeWith(c.text, allOptions, "temp_qndr_dict1.dic");
        ASSERT_GE(stream.size(), 14u);
        EXPECT_EQ(symbolsOf(stream), c.symbols);
        EXPECT_EQ(h.decode(stream, c.text.size() + 10).bytes, c.text);
    }
    EXPECT_EQ(h.messages(), "");
}

TEST(WrtEncoder, HeaderLengthAndTrailerOfAnEmptyText) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(exampleWords));
    const std::string stream = h.encodeWith("", allOptions | utf8Fold, "temp_qndr_dict1.dic");
    // N, A = useDictionary | punctuation | textOnly | version 3, B = capitals | utf8, charset 0,
    // no short suffix, main suffix "1", no symbols, trailer 0.
    const std::string expected(
        "\0\0\0\x0E\x5B\x30\0\0\x01"
        "1\0\0\0\0",
        14);
    EXPECT_EQ(stream, expected);
    EXPECT_EQ(h.decode(stream, 10).bytes, "");
}

TEST(WrtEncoder, WithoutOptionsEveryByteIsLiteralButControls) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(exampleWords));
    // Only textOnly and useDictionary: no marks, no spacing, 8 is literal, words keep capitals.
    const std::string stream =
        h.encodeWith("HeLLo world.\b", textOnly | useDictionary, "temp_qndr_dict1.dic");
    EXPECT_EQ(stream[4], '\x4B');
    EXPECT_EQ(stream[5], '\0');
    EXPECT_EQ(symbolsOf(stream), std::string("HeLLo ") + code(2) + ".\b");
}

TEST(WrtEncoder, WordsSplitAt1023Letters) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(exampleWords));
    const std::string text(1500, 'q');
    const std::string stream = h.encodeWith(text, allOptions, "temp_qndr_dict1.dic");
    EXPECT_EQ(symbolsOf(stream), text);
    EXPECT_EQ(h.decode(stream, 2000).bytes, text);
}

TEST(WrtEncoder, SuffixOfSixLettersButNoPrefixOfSix) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"sixlet"}));
    // "sixlet" is a 6-byte word: found as the suffix of "xsixlet" but not as the prefix of
    // "sixletx" (prefixes count from 7 bytes).
    EXPECT_EQ(symbolsOf(h.encodeWith("xsixlet", allOptions, "temp_qndr_dict1.dic")),
              std::string("x") + code(1));
    EXPECT_EQ(symbolsOf(h.encodeWith("sixletx", allOptions, "temp_qndr_dict1.dic")), "sixletx");
}

// Entry w of a generated list: distinct eight-letter lower-case words whose hashes spread, so
// that nearly all of them find a slot.
std::string generatedWord(int w) {
    std::string word;
    uint32_t x = static_cast<uint32_t>(w) * 2654435761u;
    for (int i = 0; i < 8; ++i) {
        word.push_back(static_cast<char>('a' + (i == 0 ? w % 26 : (x >> 27) % 26)));
        x = x * 1103515245u + 12345u + static_cast<uint32_t>(w);
    }
    return word;
}

// The held word list of a load: entry w is the text of word number w, from findWord.
std::vector<std::string> heldWordsOf(const WrtDictionary& d, const std::vector<std::string>& list) {
    std::vector<std::string> byNumber(maxWords + 1);
    for (const std::string& w : list) {
        const auto* s = reinterpret_cast<const uint8_t*>(w.data());
        const int32_t n = static_cast<int32_t>(w.size());
        const int32_t number = d.findWord(s, n, WrtDictionary::wordHashOf(s, n));
        if (number > 0) byNumber[number] = w;
    }
    return byNumber;
}

TEST(WrtEncoder, WordCodeLayoutAcrossTheThreeForms) {
    TextHarness h;
    std::vector<std::string> words;
    for (int w = 1; w <= maxWords + 400; ++w) words.push_back(generatedWord(w));
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(words));
    h.encodeWith("", allOptions, "temp_qndr_dict1.dic");
    ASSERT_EQ(h.text.dictionary.heldWords(), maxWords);
    const std::vector<std::string> held = heldWordsOf(h.text.dictionary, words);
    struct CodeCase {
        int word;
        std::vector<int> digits;
    };
    const CodeCase cases[] = {
        {1, {0}},          {80, {79}},           {81, {80, 0}},
        {3920, {127, 79}}, {3921, {112, 80, 0}}, {maxWords, {127, 111, 79}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string text = held[c.word];
        ASSERT_FALSE(text.empty());
        const std::string stream = h.encodeWith(text, allOptions, "temp_qndr_dict1.dic");
        std::string expected;
        for (int d : c.digits) expected.push_back(static_cast<char>(128 + d));
        EXPECT_EQ(symbolsOf(stream), expected);
        EXPECT_EQ(h.decode(stream, 100).bytes, text);
    }
    // The words after the limit are not held: they stay literal.
    const std::string beyond = words.back();
    EXPECT_EQ(symbolsOf(h.encodeWith(beyond, allOptions, "temp_qndr_dict1.dic")), beyond);
}

TEST(WrtEncoder, CharsetLettersTakeCodeBytesAndAreConverted) {
    TextHarness h;
    // Charset 0 has the letter 0xE9 (upper 0xC9); charset 1 writes it as 0x82 (upper 0x90).
    const std::vector<std::string> charsets = {"\xC9", "\xE9", "\x90", "\x82"};
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"caf\xE9"}, charsets));
    // A text in charset 1: its letters score, so charset 1 is chosen.
    h.sample.fill(0);
    h.sample[0x82] = 10;
    const std::string text = "caf\x82 \x90t\x82";
    const std::string stream = h.encodeWith(text, allOptions, "temp_qndr_dict1.dic");
    EXPECT_EQ(stream[6], '\1');  // the charset
    // With capitalMarks on only the lower-case letters leave the code bytes: 127 remain.
    EXPECT_EQ(h.text.dictionary.codeByteCount, 127);
    EXPECT_EQ(h.decode(stream, 100).bytes, text);
}

TEST(WrtEncoder, WordsWhoseCodesNeedAMissingDigitAreWrittenAsText) {
    TextHarness h;
    // Two lower-case letters above 127 (and their capitals, capitalMarks off) leave 124 code
    // bytes: the 3-byte codes from first digit 124 on cannot be written.
    std::vector<std::string> words;
    for (int w = 1; w <= maxWords + 400; ++w) words.push_back(generatedWord(w));
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(words, {"\xC9\xC8", "\xE9\xE8"}));
    const int32_t options = punctuationSpacing | textOnly | useDictionary | partialWords;
    h.encodeWith("", options, "temp_qndr_dict1.dic");
    const std::string last = heldWordsOf(h.text.dictionary, words)[maxWords];
    const std::string stream = h.encodeWith(last, options, "temp_qndr_dict1.dic");
    EXPECT_EQ(h.text.dictionary.codeByteCount, 124);
    EXPECT_EQ(symbolsOf(stream), last);
    EXPECT_EQ(h.decode(stream, 100).bytes, last);
    EXPECT_FALSE(canWriteWordCode(124, maxWords));
    EXPECT_TRUE(canWriteWordCode(124, 3000));
    EXPECT_FALSE(canWriteWordCode(124, 3920));
    EXPECT_TRUE(canWriteWordCode(128, maxWords));
}

TEST(WrtEncoder, FailedLoadLeavesTheStreamIncomplete) {
    TextHarness h;
    const std::string stream = h.encodeWith("hello", allOptions, "temp_qndr_dict9.dic");
    EXPECT_EQ(stream.size(), 6u);
    EXPECT_EQ(h.messages(), "dictionaryNotOpened " + h.directory + "./temp_qndr_dict9.dic\n");
}

TEST(WrtEncoder, StopsAtOnceAfterACorruptStream) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(exampleWords));
    h.text.streamCorrupt = true;
    const std::string stream = h.encodeWith("hello world", allOptions, "temp_qndr_dict1.dic");
    EXPECT_EQ(symbolsOf(stream), "");
}

}  // namespace
}  // namespace lumox::test
