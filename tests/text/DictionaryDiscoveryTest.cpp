// Discovery: names in a stable order, case-insensitive matching, the 250-line limit, charset
// variants of the probe words and the value ranges per file.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "text/DictionaryDiscovery.h"
#include "text/DictionaryFiles.h"

namespace lumox::test {
namespace {

// Collects every value filed under the word, or an empty vector where the word is absent.
// Comparing with a one-element vector therefore also shows that the word was entered just once.
std::vector<int32_t> valuesOf(const DictionaryDiscovery& d, const std::string& word) {
    std::vector<int32_t> values;
    const auto [first, last] = d.probeWords.equal_range(word);
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    return values;
}

TEST(DictionaryDiscovery, ReadsTheFirst250LinesOfEachFileInNameOrder) {
    TextHarness h;
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back(std::to_string(i).insert(0, 1, 'w'));
    // This file is written first, and its capital T sorts before t in byte order, so only an order
    // that ignores case puts it second.
    h.addFile("TEMP_qndr_DICT2.dic", dictionaryText(many));
    h.addFile("temp_QNDR_dict1.dic", dictionaryText({"one", "two words"}));
    h.addFile("other.dic", dictionaryText({"never"}));
    DictionaryDiscovery& d = h.text.discovery;
    d.discoverDictionaries(h.text.dictionary, h.directory + "./", dictionaryPattern);
    ASSERT_EQ(d.dictionaryCount, 2);
    EXPECT_EQ(d.dictionaryNames[0], "temp_qndr_dict1.dic");
    EXPECT_EQ(d.dictionaryNames[1], "temp_qndr_dict2.dic");
    EXPECT_EQ(valuesOf(d, "one"), std::vector<int32_t>{0});
    EXPECT_EQ(valuesOf(d, "two words"), std::vector<int32_t>{1});  // a line keeps its spaces
    // The second file's values start at 1500, which is room for 250 lines in six charsets. w249
    // therefore gets 1500 + 249 = 1749, and w250 is past the line limit.
    EXPECT_EQ(valuesOf(d, "w0"), std::vector<int32_t>{1500});
    EXPECT_EQ(valuesOf(d, "w249"), std::vector<int32_t>{1749});
    EXPECT_TRUE(valuesOf(d, "w250").empty());
    EXPECT_TRUE(valuesOf(d, "never").empty());
}

TEST(DictionaryDiscovery, AddsCharsetVariantsExceptForThe250thLine) {
    TextHarness h;
    std::vector<std::string> words(249, "x");
    words[0] = "caf\xE9";
    words.push_back("\xE9t\xE9");  // line 250
    // The second line of each pair lists a charset's letters, matched by position: 0xE9 in the
    // first charset stands for 0x82 in the second. The variant of word 0 takes the next value, 1.
    h.addFile("temp_QNDR_dict1.dic", dictionaryText(words, {"", "\xE9", "", "\x82"}));
    DictionaryDiscovery& d = h.text.discovery;
    d.discoverDictionaries(h.text.dictionary, h.directory + "./", dictionaryPattern);
    EXPECT_EQ(valuesOf(d, "caf\xE9"), std::vector<int32_t>{0});
    EXPECT_EQ(valuesOf(d, "caf\x82"), std::vector<int32_t>{1});
    EXPECT_EQ(valuesOf(d, "\xE9t\xE9").size(), 1u);
    EXPECT_TRUE(valuesOf(d, "\x82t\x82").empty());
    EXPECT_EQ(d.letterMark[0xE9], 1);
    EXPECT_EQ(d.letterMark[0x82], 1);
    EXPECT_EQ(d.letterMark['a'], 0);
}

TEST(DictionaryFiles, PatternMatchingIgnoresCaseAndSortsStably) {
    EXPECT_TRUE(matchesPatternIgnoringCase("TEMP_qndr_DICT7.DIC", dictionaryPattern));
    EXPECT_TRUE(matchesPatternIgnoringCase("temp_QNDR_dict.dic", dictionaryPattern));
    EXPECT_FALSE(matchesPatternIgnoringCase("temp_QNDR_dict1.dicx", dictionaryPattern));
    EXPECT_FALSE(matchesPatternIgnoringCase("temp_QNDR_dic.dic", dictionaryPattern));
    ScratchDir dir;
    for (const char* name : {"b.dic", "B.dic", "a.dic", "c.txt"}) writeFile(dir / name, "");
    // Of two names that differ only in case the capital one comes first, and the limit of 2 then
    // cuts off b.dic. c.txt fails the pattern.
    EXPECT_EQ(findMatchingFiles(dir.path() + "/", "*.DIC", 2),
              (std::vector<std::string>{"a.dic", "B.dic"}));
    // Only a.dic exists, so the returned path has the spelling found on disk, while the directory
    // part keeps its "/./" as given.
    const OpenedFile opened = openDictionaryFile(dir.path() + "/./A.DIC");
    ASSERT_NE(opened.file, nullptr);
    EXPECT_EQ(opened.path, dir.path() + "/./a.dic");
    std::fclose(opened.file);
}

}  // namespace
}  // namespace lumox::test
