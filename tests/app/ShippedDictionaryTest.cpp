// The dictionaries shipped beside the program: the English one, whose file format every coded
// word and the model's priming depend on, and those of the other languages the transform
// serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cache/ModelPriming.h"
#include "coding/RunContext.h"
#include "support/TestSupport.h"
#include "text/WrtDictionary.h"
#include "text/WrtEncoder.h"
#include "text/WrtFormat.h"

namespace lumox {
namespace {

// An empty sample: the charset chosen as the encoder would choose it for no letters.
const SampleHistogram noSample{};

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
    ASSERT_TRUE(
        dictionary.loadDictionary(&path, nullptr, &noSample, detectionStartOptions, nullptr));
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

// One per language dictionary: its file, and the fixture (tests/data/languages, prose written
// for these tests, with typographic quotes as most UTF-8 text has them, which end the
// transform's folding to one byte per letter).
struct LanguageCase {
    const char* language;
    const char* suffix;  // "temp_QNDR_dict" + suffix + ".dic"
};
constexpr LanguageCase languageCases[] = {{"de", "_de"}, {"es", "_es"}, {"fr", "_fr"},
                                          {"it", "_it"}, {"nl", "_nl"}, {"pt", "_pt"}};

std::string languageFile(const LanguageCase& c) {
    return LUMOX_BUILD_DIR "/temp_QNDR_dict" + std::string(c.suffix) + ".dic";
}

TEST(ShippedLanguageDictionaries, LoadWithoutCharsetErrorsAndNumberEveryWordTheCodesReach) {
    for (const LanguageCase& c : languageCases) {
        SCOPED_TRACE(c.language);
        const std::string path = languageFile(c);
        ASSERT_TRUE(test::fileExists(path)) << path;
        const std::string bytes = test::readFile(path);
        const std::vector<std::string_view> lines = splitLines(bytes);
        ASSERT_GT(lines.size(), headerLines + probeWordCount);
        EXPECT_EQ(bytes.back(), '\n');
        // Only the first charset holds letters: the language's, as their UTF-8 bytes.
        EXPECT_EQ(lines[1].size(), lines[2].size());
        for (std::size_t i = 3; i < headerLines; ++i) EXPECT_TRUE(lines[i].empty()) << i + 1;

        WrtDictionary dictionary;
        TextNotes* notes = nullptr;
        ASSERT_TRUE(
            dictionary.loadDictionary(&path, nullptr, &noSample, detectionStartOptions, notes));
        EXPECT_EQ(dictionary.selectedCharset, 0);
        // Every lower-case letter above 127 takes one code digit away.
        EXPECT_EQ(dictionary.codeByteCount, 128 - static_cast<int32_t>(lines[2].size()));
        const auto wordCount = static_cast<int32_t>(lines.size() - headerLines);
        ASSERT_EQ(dictionary.heldWords(), wordCount);
        std::set<std::string_view> probes;
        for (int32_t number = 1; number <= wordCount; ++number) {
            const std::string_view word = lines[headerLines + number - 1];
            const auto* letters = reinterpret_cast<const uint8_t*>(word.data());
            const auto n = static_cast<int32_t>(word.size());
            ASSERT_EQ(dictionary.findWord(letters, n, WrtDictionary::wordHashOf(letters, n)),
                      number)
                << word;
            // Numbers no code reaches hold digits, which the transform never gathers as a word.
            const bool reached = canWriteWordCode(dictionary.codeByteCount, number);
            EXPECT_EQ(reached, word.find_first_of("0123456789") == std::string_view::npos)
                << number << " " << word;
            if (number <= static_cast<int32_t>(probeWordCount)) probes.insert(word);
        }
        EXPECT_EQ(probes.size(), probeWordCount);
    }
}

// The size of a level-1 archive of `text` alone, made in a fresh directory by a copy of the
// program with `dictionaries` beside it; the English dictionary primes from the current
// directory when none is beside the program.
std::size_t archiveSize(const std::string& text, const std::vector<std::string>& dictionaries) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    test::copyFile(test::lumoxBinary(), dir / "bin/lumox");
    std::filesystem::permissions(dir / "bin/lumox", std::filesystem::perms::owner_all);
    test::copyFile(LUMOX_BUILD_DIR "/temp_QNDR_dict1.dic", dir / "temp_QNDR_dict1.dic");
    for (const std::string& path : dictionaries)
        test::copyFile(path, dir / ("bin/" + std::filesystem::path(path).filename().string()));
    test::writeFile(dir / "text", text);
    const test::RunResult run =
        test::runProgram({dir / "bin/lumox", "-1", "a.lmx", "text"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return test::readFile(dir / "a.lmx").size();
}

// For each file of a level-0 archive, in the list's order (which the detector's choices set),
// its name and the main dictionary its code stream names ("" for a file stored plainly).
std::vector<std::pair<std::string, std::string>> chosenDictionaries(const std::string& archive) {
    std::vector<std::pair<std::string, std::size_t>> listed;
    const std::size_t end = archive.find('\x1a');
    // A negative size ends the list (the checksum mark).
    for (std::size_t at = archive.find('\n') + 1; at < end && archive[at] != '-';) {
        const std::size_t tab = archive.find('\t', at);
        const std::size_t lineEnd = archive.find("\r\n", tab);
        listed.emplace_back(archive.substr(tab + 1, lineEnd - tab - 1),
                            std::stoul(archive.substr(at, tab - at)));
        at = lineEnd + 2;
    }
    std::vector<std::pair<std::string, std::string>> chosen;
    std::size_t at = end + 1;
    for (const auto& [name, size] : listed) {
        const auto type = static_cast<uint8_t>(archive.at(at++));
        if (type != fileTypeText) {
            chosen.emplace_back(name, "");
            at += size;
            continue;
        }
        const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(archive.at(at + i)); };
        const std::size_t length =
            (std::size_t{byte(0)} << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        const std::size_t shortLength = byte(7);
        const std::size_t mainLength = byte(8 + shortLength);
        chosen.emplace_back(name, archive.substr(at + 9 + shortLength, mainLength));
        at += length;
    }
    return chosen;
}

TEST(ShippedLanguageDictionaries, TextsChooseTheirLanguageRoundTripAndComeOutSmaller) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::create_directory(dir / "out");
    test::copyFile(test::lumoxBinary(), dir / "bin/lumox");
    std::filesystem::permissions(dir / "bin/lumox", std::filesystem::perms::owner_all);
    std::vector<std::string> shipped = {LUMOX_BUILD_DIR "/temp_QNDR_dict1.dic"};
    for (const LanguageCase& c : languageCases) shipped.push_back(languageFile(c));
    for (const std::string& path : shipped)
        test::copyFile(path, dir / ("bin/" + std::filesystem::path(path).filename().string()));
    std::vector<std::string> names;
    std::map<std::string, std::string> expected;
    for (const LanguageCase& c : languageCases) {
        names.push_back(std::string(c.language) + ".txt");
        expected[names.back()] = c.suffix;
        const std::string text = test::readFile(test::testData("languages/" + names.back()));
        test::writeFile(dir / names.back(), text);
        SCOPED_TRACE(c.language);
        EXPECT_LT(archiveSize(text, shipped), archiveSize(text, {}));
    }

    // Level 0 stores each code stream as it is, its header naming the dictionary.
    std::vector<std::string> args = {dir / "bin/lumox", "-0", "zero.lmx"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(test::runProgram(args, dir.path()).status, 0);
    const auto chosen = chosenDictionaries(test::readFile(dir / "zero.lmx"));
    ASSERT_EQ(chosen.size(), names.size());
    for (const auto& [name, suffix] : chosen) EXPECT_EQ(suffix, expected[name]) << name;

    args[1] = "-1";
    args[2] = "one.lmx";
    ASSERT_EQ(test::runProgram(args, dir.path()).status, 0);
    ASSERT_EQ(test::runProgram({dir / "bin/lumox", "-C", dir / "out", dir / "one.lmx"}, dir.path())
                  .status,
              0);
    for (const std::string& name : names)
        EXPECT_EQ(test::readFile(dir / ("out/" + name)), test::readFile(dir / name)) << name;
}

}  // namespace
}  // namespace lumox
