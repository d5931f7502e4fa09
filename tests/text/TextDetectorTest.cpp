// The text detector: sampling of small and large files, the byte skipped after a line feed,
// UTF-8 folding, and the choice of dictionaries and options.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "TextTestSupport.h"
#include "text/TextDetector.h"

namespace lumox::test {
namespace {

TextDetection detect(TextHarness& h, const std::string& bytes) {
    FILE* file = streamOf(bytes);
    const TextDetection detection = examineText(h.text, file);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
    return detection;
}

// The bytes the detection samples, as the encoder counts them again.
SampleHistogram sampleOf(TextHarness& h, const std::string& bytes) {
    FILE* file = streamOf(bytes);
    const SampleHistogram sample = sampledHistogram(h.text, file);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
    return sample;
}

TEST(TextDetector, SamplesASmallFileWholeAndALargeOneInFiveBlocks) {
    TextHarness h;
    // A 30000-byte file is one block of 30000 steps.
    EXPECT_EQ(sampleOf(h, std::string(30000, 'a'))['a'], 30000);
    // A 1000000-byte file: five blocks of 10240 at offsets 0, 200000, ... 800000.
    std::string large;
    for (int g = 0; g < 5; ++g) large += std::string(200000, static_cast<char>('a' + g));
    const SampleHistogram sample = sampleOf(h, large);
    for (int g = 0; g < 5; ++g) EXPECT_EQ(sample['a' + g], 10240);
    EXPECT_EQ(std::accumulate(sample.begin(), sample.end(), int64_t{0}), 51200);
}

TEST(TextDetector, TheByteAfterALineFeedIsSkipped) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"x", "he", "cat", "the"}));
    detect(h, "x\nThe cat.");
    EXPECT_EQ(h.text.discovery.dictionaryHits[0], 3);  // x, he, cat
    EXPECT_EQ(sampleOf(h, "x\nThe cat.")['T'], 0);
    detect(h, "x\n The cat.");
    EXPECT_EQ(h.text.discovery.dictionaryHits[0], 3);
}

struct OptionCase {
    const char* name;
    std::string text;
    int32_t options;
};

std::string repeatWords(const std::string& words, std::size_t size) {
    std::string text;
    while (text.size() < size) text += words;
    return text.substr(0, size);
}

TEST(TextDetector, OptionsFollowTheSample) {
    // The fixture's first words: a text made of them keeps useDictionary through the hit
    // thresholds; without the dictionary everything drops to textOnly | useDictionary.
    const std::string english = repeatWords("the cat of the house, and to a man. ", 1000);
    const std::string binary = randomBytes(4000, 7);
    const OptionCase cases[] = {
        {"ascii text", english,
         capitalMarks | punctuationSpacing | textOnly | useDictionary | partialWords},
        {"latin-1 in utf-8 keeps utf8Fold", english + "caf\xC3\xA9 ",
         utf8Fold | capitalMarks | punctuationSpacing | textOnly | useDictionary | partialWords},
        {"other utf-8 clears it", english + "\xE2\x80\x94 ",
         capitalMarks | punctuationSpacing | textOnly | useDictionary | partialWords},
        {"binary", binary, textOnly | useDictionary},
        {"empty", "", textOnly | useDictionary},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextHarness h;
        h.addFixtureDictionary();
        EXPECT_EQ(detect(h, c.text).wrtOptions, c.options);
    }
}

TEST(TextDetector, TheDictionaryNeeds25HitsInA1000ByteText) {
    for (int hits : {24, 25}) {
        SCOPED_TRACE(hits);
        TextHarness h;
        h.addFixtureDictionary();
        std::string text;
        for (int i = 0; i < hits; ++i) text += "the ";
        text.resize(1000, ' ');
        const int32_t kept =
            capitalMarks | punctuationSpacing | textOnly | useDictionary | partialWords;
        const TextDetection d = detect(h, text);
        EXPECT_EQ(d.wrtOptions, hits == 25 ? kept : textOnly | useDictionary);
        EXPECT_EQ(h.text.discovery.dictionaryHits[0], hits);
        EXPECT_EQ(d.sampledProbeHits, hits);
        EXPECT_EQ(d.selectedDictionary, 0);  // chosen either way: the encoder loads it
    }
}

TEST(TextDetector, ChoosesTheDictionaryWithTheMostHits) {
    TextHarness h;
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"alpha", "beta"}));
    h.addFile("temp_QNDR_dict2.dic", dictionaryText({"gamma", "delta", "the"}));
    h.addFile("temp_QNDR_dict_sh1.dic", dictionaryText({"gamma"}));
    const std::string text = repeatWords("gamma delta the alpha ", 2000);
    const TextDetection d = detect(h, text);
    const TextContext& t = h.text;
    ASSERT_EQ(t.discovery.dictionaryCount, 3);
    EXPECT_EQ(t.discovery.dictionaryNames[1], "temp_qndr_dict2.dic");
    EXPECT_EQ(d.selectedDictionary, 1);
    // The short dictionary has fewer hits than the main one: not chosen.
    EXPECT_EQ(d.selectedShortDictionary, -1);
    EXPECT_EQ(t.previousShortDictionary, -1);
    EXPECT_EQ(d.mainSuffixLength, 1);
    EXPECT_EQ(d.shortSuffixLength, 0);
}

TEST(TextDetector, EqualShortDictionariesFavourThePreviousChoice) {
    TextHarness h;
    h.addFile("temp_QNDR_dict_sha.dic", dictionaryText({"gamma"}));
    h.addFile("temp_QNDR_dict_shb.dic", dictionaryText({"gamma"}));
    const std::string text = repeatWords("gamma ", 3000);
    h.text.previousShortDictionary = 0;
    EXPECT_EQ(detect(h, text).selectedShortDictionary, 0);
    h.text.previousShortDictionary = 1;
    const TextDetection d = detect(h, text);
    EXPECT_EQ(d.selectedShortDictionary, 1);
    EXPECT_EQ(d.shortSuffixLength, 1);
}

// What a detection leaves for the encoder and the list order, and the sample the encoder counts.
struct Detection {
    int32_t options;
    int32_t selected;
    int32_t suffixLength;
    int64_t probeHits;
    SampleHistogram histogram;
    bool operator==(const Detection&) const = default;
};

Detection detectionOf(TextHarness& h, const std::string& text) {
    const TextDetection d = detect(h, text);
    return {d.wrtOptions, d.selectedDictionary, d.mainSuffixLength, d.sampledProbeHits,
            sampleOf(h, text)};
}

TEST(TextDetector, ALaterMainDictionaryIsChosenOnlyForTextOfItsLanguage) {
    // The first dictionary is ASCII; the later one's charset holds the UTF-8 bytes of e-acute,
    // and its probe words are short enough for a binary's letter runs to hit them.
    const std::string first = dictionaryText({"the", "of", "and", "to", "a", "in", "is", "it"});
    const std::string later =
        dictionaryText({"de", "la", "le", "et", "a", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", "e"},
                       {"\xD7\x89", "\xC3\xA9"});
    std::string binary = randomBytes(20000, 11);
    for (std::size_t i = 0; i + 8 < binary.size(); i += 40) binary.replace(i, 8, " de la e ");
    for (std::size_t i = 20; i + 2 < binary.size(); i += 97) binary.replace(i, 2, "\xC3\xA9");
    struct Case {
        const char* name;
        std::string text;
        int32_t chosen;  // 1 the later dictionary, 0 the first, -1 none
    };
    const std::string latin = "de la caf\xC3\xA9 et le \xC3\xA9t\xC3\xA9, ";
    const Case cases[] = {
        // Accented letters folded to one byte each, which the non-text count counts.
        {"its language", repeatWords(latin, 20000), 1},
        // A quote beyond U+00FF ends the folding: the accented words are found too.
        {"its language, quoted", repeatWords("\xE2\x80\x9C" + latin, 20000), 1},
        {"its language, a third english", repeatWords("de la et le the of and ", 20000), 1},
        {"english with its words", repeatWords("the cat of the house, le caf\xC3\xA9. ", 20000), 0},
        {"hits below 5/4 of the first's", repeatWords("de la et le a the of and to ", 20000), 0},
        {"hits below one in 40 bytes", repeatWords("de " + std::string(40, 'x') + " ", 20000), -1},
        {"a binary with its short words", binary, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextHarness both;
        both.addFile("temp_QNDR_dict1.dic", first);
        both.addFile("temp_QNDR_dict_xx.dic", later);
        TextHarness alone;
        alone.addFile("temp_QNDR_dict1.dic", first);
        const Detection withLater = detectionOf(both, c.text);
        const Detection withoutLater = detectionOf(alone, c.text);
        EXPECT_EQ(withLater.selected, c.chosen);
        // The sample is the file's bytes alone, whatever letters the dictionaries make: the
        // encoder counts it again after another file's detection.
        EXPECT_TRUE(withLater.histogram == withoutLater.histogram);
        // Where the later dictionary does not fit, nothing of the detection shows that it is
        // installed: not the choice, the hits, the options nor the letters.
        if (c.chosen != 1) {
            EXPECT_TRUE(withLater == withoutLater);
        }
    }
}

TEST(TextDetector, AShortDictionaryNeedsTextThatHitsItClearlyMoreThanTheMainOne) {
    const std::string main = dictionaryText({"the", "of", "and", "to", "a", "in", "is", "it"});
    const std::string code = dictionaryText({"int", "def", "self", "return", "char", "x"});
    std::string binary = randomBytes(20000, 5);
    for (std::size_t i = 0; i + 12 < binary.size(); i += 30) binary.replace(i, 12, " int x def ");
    struct Case {
        const char* name;
        std::string text;
        bool chosen;
    };
    const Case cases[] = {
        {"source", repeatWords("int x; return self; /* the x */ ", 20000), true},
        {"hits below 5/4 of the main one's",
         repeatWords("int x char def self return of the a to in ", 20000), false},
        {"a binary with its words", binary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextHarness h;
        h.addFile("temp_QNDR_dict1.dic", main);
        h.addFile("temp_QNDR_dict_shc.dic", code);
        const TextDetection d = detect(h, c.text);
        EXPECT_EQ(d.selectedShortDictionary, c.chosen ? 1 : -1);
        EXPECT_EQ(d.shortSuffixLength, c.chosen ? 1 : 0);
    }
}

}  // namespace
}  // namespace lumox::test
