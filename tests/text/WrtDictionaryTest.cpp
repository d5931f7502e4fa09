// Loading dictionary files: numbering, duplicates, the dropped last word, charset choice and
// checks, charset 5, the short dictionary, and reuse of the words of an earlier load.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "text/WrtDictionary.h"

namespace lumox::test {
namespace {

// An empty sample: the charset chosen as the encoder would choose it for no letters.
const SampleHistogram noSample{};

// The hash is computed here because findWord takes it from its caller. Held words number from 1,
// and -1 means that the word is not held.
int32_t numberOf(const WrtDictionary& d, const std::string& word) {
    const auto* s = reinterpret_cast<const uint8_t*>(word.data());
    const int32_t n = static_cast<int32_t>(word.size());
    return d.findWord(s, n, WrtDictionary::wordHashOf(s, n));
}

struct DictionaryHarness : TextHarness {
    // Writes the files into the harness directory before loading them. A null shortText passes no
    // short path, and selectCharset false passes a null histogram. The load runs with capitalMarks
    // on, so the charset capitals stay code bytes and just the small letters leave them.
    bool load(const std::string& mainText, bool selectCharset = true,
              const std::string* shortText = nullptr) {
        addFile("main.dic", mainText);
        const std::string mainPath = directory + "main.dic";
        const std::string shortPath = directory + "short.dic";
        if (shortText != nullptr) addFile("short.dic", *shortText);
        return text.dictionary.loadDictionary(&mainPath, shortText ? &shortPath : nullptr,
                                              selectCharset ? &histogram : nullptr, capitalMarks,
                                              &notes);
    }
    SampleHistogram histogram{};  // the sample the encoder's charset is chosen from
};

TEST(WrtDictionary, NumbersWordsSkippingDuplicatesAndDropsAnUnterminatedLastWord) {
    DictionaryHarness h;
    // Twelve empty charset lines, a capital and a small one for each of six charsets, follow the
    // first line and must come before any word. The second "the" uses up no number, so "and" gets
    // 2, and "last" is dropped for want of a line end.
    ASSERT_TRUE(h.load("1\n\n\n\n\n\n\n\n\n\n\n\n\nthe\nthe\nand\r\nor x\nlast"));
    const WrtDictionary& d = h.text.dictionary;
    EXPECT_EQ(numberOf(d, "the"), 1);
    EXPECT_EQ(numberOf(d, "and"), 2);  // CR LF line end
    EXPECT_EQ(numberOf(d, "or"), 3);   // a space splits a line into two words
    EXPECT_EQ(numberOf(d, "x"), 4);
    EXPECT_EQ(numberOf(d, "last"), -1);
    EXPECT_EQ(d.heldWords(), 4);
    EXPECT_EQ(d.wordCount(), 5);
    // Goes from number to text, the reverse of numberOf, and shows that the CR is not kept in the
    // stored word.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.wordText(2)), d.wordLength(2)), "and");
    // Empty charsets: the code bytes are 128..255.
    EXPECT_EQ(d.codeByteCount, 128);
    // codeBytes maps a digit to its byte and codeDigit maps it back: digit 0 is byte 128, and byte
    // 255 is digit 255 - 128 = 127.
    EXPECT_EQ(d.codeBytes[0], 128);
    EXPECT_EQ(d.codeDigit[255], 127);
    EXPECT_EQ(h.messages(), "");
}

TEST(WrtDictionary, PartialLookupsTakeTheWidestPrefixAndSuffix) {
    DictionaryHarness h;
    // Numbers follow the list order: greenho 1, greenhouse 2, houses 3, ouses 4.
    ASSERT_TRUE(h.load(dictionaryText({"greenho", "greenhouse", "houses", "ouses"})));
    const WrtDictionary& d = h.text.dictionary;
    const auto* word = reinterpret_cast<const uint8_t*>("greenhouses");
    EXPECT_EQ(d.findLongestPrefix(word, 11), 2);
    EXPECT_EQ(d.findLongestSuffix(word, 11), 3);  // "ouses" has 5 bytes: too short
    // A word does not count as its own prefix: "greenhouse" is held as 2, yet the lookup returns
    // the shorter "greenho".
    EXPECT_EQ(d.findLongestPrefix(reinterpret_cast<const uint8_t*>("greenhouse"), 10), 1);
}

TEST(WrtDictionary, CharsetChecksNameTheFileAndTheLines) {
    struct CheckCase {
        const char* name;
        std::vector<std::string> charsets;
        int histogramByte;
        std::string message;
    };
    // The lists alternate capital and small lines, so entries 6 and 7 belong to charset 3, where
    // two capitals face one small letter.
    const CheckCase cases[] = {
        {"charset 0 upper line longer", {"\xC9\xC8", "\xE9"}, 0, "first"},
        {"charset 3 selected, lines differ",
         {"\xC9", "\xE9", "", "", "", "", "\xD0\xD1", "\xF0"},
         0xF0,
         "second"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryHarness h;
        // Byte 0 is a letter of neither list, so the first case scores nothing; 0xF0 is the small
        // letter of charset 3 and makes that charset win in the second.
        h.histogram[c.histogramByte] = 5;
        EXPECT_FALSE(h.load(dictionaryText({"word"}, c.charsets)));
        const std::string path = h.directory + "main.dic";
        if (c.message == "first") {
            EXPECT_EQ(h.messages(), "badFirstCharset " + path + "\n");
        } else {
            // The choice is made before the line check fails, so the rejected charset can still be
            // read here.
            EXPECT_EQ(h.text.dictionary.selectedCharset, 3);
            EXPECT_EQ(h.messages(), "badSecondCharset " + path + " 3\n");
        }
        // A failed load leaves no words behind, whichever check stopped it.
        EXPECT_EQ(h.text.dictionary.heldWords(), 0);
    }
}

TEST(WrtDictionary, CharsetChoiceByScore) {
    // Charsets 1 and 2 list the same letter at the same position: a tie goes to charset 1.
    const std::vector<std::string> charsets = {"\xC9", "\xE9", "\xD0", "\xF0", "\xD0", "\xF0"};
    struct ChoiceCase {
        int histogramByte;
        std::string charset5Lower;
        int expected;
    };
    const ChoiceCase cases[] = {
        {0xF0, "", 1},   // equal scores: the lower charset
        {0, "", 0},      // all scores 0, charset 5 empty: charset 0
        {0, "\xFA", 5},  // all scores 0, charset 5 listed: charset 5
        {0xE9, "\xFA", 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.expected);
        DictionaryHarness h;
        std::vector<std::string> lines = charsets;
        // Pads the list so that charsets 3 and 4 are empty and entries 10 and 11 are the lines of
        // charset 5.
        lines.resize(12);
        // The capital is given just when there is a small letter, which keeps the two lines equal
        // in length.
        lines[10] = c.charset5Lower.empty() ? "" : "\xDA";
        lines[11] = c.charset5Lower;
        h.histogram[c.histogramByte] = 3;
        ASSERT_TRUE(h.load(dictionaryText({"caf\xE9"}, lines)));
        EXPECT_EQ(h.text.dictionary.selectedCharset, c.expected);
    }
}

TEST(WrtDictionary, Charset5StoresReplacedWordsAndClearsTheTablesForTheEncoder) {
    DictionaryHarness h;
    std::vector<std::string> lines(12);
    lines[0] = "\xC9";
    lines[1] = "\xE9";
    lines[10] = "\xDA";
    lines[11] = "\xFA";
    // The harness histogram is all zero, so no charset scores and the listed charset 5 is taken.
    ASSERT_TRUE(h.load(dictionaryText({"caf\xE9"}, lines)));
    const WrtDictionary& d = h.text.dictionary;
    EXPECT_EQ(d.selectedCharset, 5);
    // 0xE9 and 0xFA both stand at position 1 of their charsets, so the word is stored with 0xFA in
    // place of 0xE9 and its old spelling is not found.
    EXPECT_EQ(numberOf(d, "caf\xFA"), 1);
    EXPECT_EQ(numberOf(d, "caf\xE9"), -1);
    // Positions start at 1, so 0 means "not a letter"; both entries had a position while the files
    // were read.
    EXPECT_EQ(d.lowerPosition[0][0xE9], 0);
    EXPECT_EQ(d.lowerPosition[5][0xFA], 0);
    // The code tables were built before the clearing: 0xFA is a letter, 0xDA a code byte
    // (capitalMarks on).
    EXPECT_EQ(d.isCodeByte[0xFA], 0);
    EXPECT_EQ(d.isCodeByte[0xDA], 1);
}

TEST(WrtDictionary, ShortDictionaryWordsComeFirstAndLettersAppend) {
    DictionaryHarness h;
    const std::string shortText = dictionaryText({"zebra", "the"}, {"\xC8", "\xE8"});
    ASSERT_TRUE(h.load(dictionaryText({"the", "and"}, {"\xC9", "\xE9"}), true, &shortText));
    const WrtDictionary& d = h.text.dictionary;
    // The short file's words are numbered before the main file's, so "the" keeps 2 from the short
    // list and "and" follows with 3.
    EXPECT_EQ(numberOf(d, "zebra"), 1);
    EXPECT_EQ(numberOf(d, "the"), 2);
    EXPECT_EQ(numberOf(d, "and"), 3);
    // Letters go the other way round: the main file's 0xE9 takes position 1, the short file's 0xE8
    // is appended at 2, and 3 is the next free position.
    EXPECT_EQ(d.lowerPosition[0][0xE9], 1);
    EXPECT_EQ(d.lowerPosition[0][0xE8], 2);
    EXPECT_EQ(d.lowerNext[0], 3);
}

TEST(WrtDictionary, MissingFilesAndNoFiles) {
    DictionaryHarness h;
    const std::string missing = h.directory + "none.dic";
    EXPECT_FALSE(h.text.dictionary.loadDictionary(&missing, nullptr, &noSample, 0, &h.notes));
    EXPECT_EQ(h.messages(), "dictionaryNotOpened " + missing + "\n");
    // Having no paths is a valid load with no words, unlike a path that cannot be opened.
    EXPECT_TRUE(h.text.dictionary.loadDictionary(nullptr, nullptr, &noSample, 0, &h.notes));
    EXPECT_EQ(h.text.dictionary.heldWords(), 0);
    EXPECT_EQ(h.text.dictionary.codeByteCount, 128);
}

TEST(WrtDictionary, FindsAFileWhoseNameDiffersInLetterCase) {
    DictionaryHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"word"}));
    // The name is all lower case, the form in which discovery stores names, while the file on disk
    // has capitals.
    const std::string folded = h.directory + "./temp_qndr_dict1.dic";
    ASSERT_TRUE(h.text.dictionary.loadDictionary(&folded, nullptr, &noSample, 0, &h.notes));
    EXPECT_EQ(numberOf(h.text.dictionary, "word"), 1);
}

TEST(WrtDictionary, ReusesTheWordsOfTheSameFilesAndCharset) {
    DictionaryHarness h;
    h.addFile("a.dic", dictionaryText({"one", "two"}));
    h.addFile("b.dic", dictionaryText({"two", "three"}));
    const std::string a = h.directory + "a.dic", b = h.directory + "b.dic";
    WrtDictionary& d = h.text.dictionary;
    ASSERT_TRUE(d.loadDictionary(&a, nullptr, &noSample, 0, &h.notes));
    ASSERT_TRUE(d.loadDictionary(&b, nullptr, &noSample, 0, &h.notes));
    // Going back to the first file adds no build: the words of a.dic survived the load of b.dic.
    ASSERT_TRUE(d.loadDictionary(&a, nullptr, &noSample, 0, &h.notes));
    EXPECT_EQ(d.wordBuilds(), 2);
    // In b.dic "two" is word 1, so 2 proves that the words of a.dic are the active ones again.
    EXPECT_EQ(numberOf(d, "two"), 2);
    // A changed file is read again.
    h.addFile("a.dic", dictionaryText({"two", "one", "four"}));
    ASSERT_TRUE(d.loadDictionary(&a, nullptr, &noSample, 0, &h.notes));
    EXPECT_EQ(d.wordBuilds(), 3);
    EXPECT_EQ(numberOf(d, "two"), 1);
    EXPECT_EQ(d.heldWords(), 3);
}

}  // namespace
}  // namespace lumox::test
