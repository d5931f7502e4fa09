// The English dictionary shipped beside the program: the file format every coded word and the
// model's priming depend on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/cache/ModelPriming.h"
#include "support/TestSupport.h"
#include "text/WrtDictionary.h"
#include "text/WrtFormat.h"

namespace lumox {
namespace {

constexpr std::size_t headerLines = 13;  // a number, then six charsets of two lines
constexpr std::size_t wordLines = maxWords;
constexpr std::size_t probeWordCount = probeLinesPerFile;

std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string_view::npos;
         start = end + 1)
        lines.push_back(bytes.substr(start, end - start));
    return lines;
}

bool isLowerAsciiWord(std::string_view word) {
    if (word.empty() || word.size() > 255) return false;
    for (char c : word)
        if (c < 'a' || c > 'z') return false;
    return true;
}

class ShippedDictionary : public ::testing::Test {
protected:
    const std::string path = LUMOX_BUILD_DIR "/temp_QNDR_dict1.dic";

    void SetUp() override {
        ASSERT_TRUE(test::fileExists(path)) << path;
        bytes = test::readFile(path);
        lines = splitLines(bytes);
    }

    std::string bytes;
    std::vector<std::string_view> lines;
};

TEST_F(ShippedDictionary, CoversThePrimingLengthWithLfLinesAndAFinalLineEnd) {
    EXPECT_GE(bytes.size(), static_cast<std::size_t>(primingLength));
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "CR line ends";
    ASSERT_FALSE(bytes.empty());
    // A last word without its line end would be dropped by the loader.
    EXPECT_EQ(bytes.back(), '\n');
}

TEST_F(ShippedDictionary, HeaderIsANumberAndTwelveEmptyCharsetLines) {
    ASSERT_GT(lines.size(), headerLines);
    ASSERT_FALSE(lines[0].empty());
    for (char c : lines[0]) EXPECT_TRUE(c >= '0' && c <= '9') << "line 1: " << lines[0];
    // Empty charset lines keep every byte from 128 to 255 a code byte.
    for (std::size_t i = 1; i < headerLines; ++i) EXPECT_TRUE(lines[i].empty()) << "line " << i + 1;
}

TEST_F(ShippedDictionary, HoldsMaxWordsDistinctLowerCaseWords) {
    ASSERT_GE(lines.size(), headerLines + wordLines);
    std::set<std::string_view> seen;
    for (std::size_t i = headerLines; i < headerLines + wordLines; ++i) {
        const std::string_view word = lines[i];
        // Any other byte would make a word the transform can never gather, or split a line.
        ASSERT_TRUE(isLowerAsciiWord(word)) << "line " << i + 1 << ": '" << word << "'";
        // A repeat takes no number, and a line past the list would take the last one.
        ASSERT_TRUE(seen.insert(word).second) << "line " << i + 1 << " repeats " << word;
    }
    // What follows the numbered words is never loaded; it only primes the model.
}

TEST_F(ShippedDictionary, LoaderNumbersEveryListedWordByItsLine) {
    // The loader skips a word whose three hash slots earlier words fill, which would shift
    // every later word number and let a line past the list take one.
    ASSERT_GE(lines.size(), headerLines + wordLines);
    WrtDictionary dictionary;
    ASSERT_TRUE(dictionary.loadDictionary(&path, nullptr, true, detectionStartOptions, nullptr));
    EXPECT_EQ(dictionary.selectedCharset, 0);
    EXPECT_EQ(dictionary.codeByteCount, 128);
    ASSERT_EQ(dictionary.heldWords(), maxWords);
    for (std::size_t i = 0; i < wordLines; ++i) {
        const std::string_view word = lines[headerLines + i];
        const auto* letters = reinterpret_cast<const uint8_t*>(word.data());
        const auto n = static_cast<int32_t>(word.size());
        ASSERT_EQ(dictionary.findWord(letters, n, WrtDictionary::wordHashOf(letters, n)),
                  static_cast<int32_t>(i + 1))
            << word;
    }
}

TEST_F(ShippedDictionary, ProbeWordsAreTheCommonestWordsOfRunningText) {
    ASSERT_GE(lines.size(), headerLines + probeWordCount);
    const std::set<std::string_view> probes(lines.begin() + headerLines,
                                            lines.begin() + headerLines + probeWordCount);
    // The text detector keeps the transform only when enough sampled words are probe words.
    for (std::string_view word : {"the", "of", "and", "to", "a", "in", "is", "it", "that", "was",
                                  "he", "she", "for", "with", "not", "but", "said", "were"})
        EXPECT_EQ(probes.count(word), 1u) << word;
    // One-byte codes go to the commonest words of all.
    const std::set<std::string_view> oneByte(lines.begin() + headerLines,
                                             lines.begin() + headerLines + 80);
    for (std::string_view word : {"the", "of", "and", "to", "a", "in"})
        EXPECT_EQ(oneByte.count(word), 1u) << word;
}

}  // namespace
}  // namespace lumox
