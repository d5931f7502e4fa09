// Text files through the whole program: stored as WRT streams, restored exactly, and reported
// per file when their stream cannot be decoded (a missing dictionary, a bad word code, a length
// that no stream of the file can have).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// A scratch directory with the program and the fixture dictionary in bin/, and the files in
// src/; archives are created in the scratch directory and extracted in fresh directories.
class WrtArchiver {
public:
    WrtArchiver() {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "src");
        program = installIsolatedProgram(dir / "bin");
    }

    RunResult create(int level, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> args{program, levelOption(level), "a.lmx"};
        for (const auto& [name, bytes] : files) {
            writeFile(dir / ("src/" + name), bytes);
            args.push_back("src/" + name);
        }
        return runProgram(args, dir.path());
    }

    std::string archive() const { return readFile(dir / "a.lmx"); }

    // Extracts `archive` with `extractor` in a fresh directory holding the priming dictionary.
    RunResult extract(const std::string& archiveBytes, const std::string& extractor) {
        out = dir / ("out" + std::to_string(++extractions));
        std::filesystem::create_directories(out);
        installFixtureDictionary(out);
        writeFile(out + "/a.lmx", archiveBytes);
        return runProgram({extractor, "a.lmx"}, out);
    }
    RunResult extract(const std::string& archiveBytes) { return extract(archiveBytes, program); }

    std::string restored(const std::string& name) const {
        const std::string path = out + "/src/" + name;
        return fileExists(path) ? readFile(path) : std::string("<missing>");
    }

    // A second copy of the program in a directory without any dictionary.
    std::string programWithoutDictionary() {
        std::filesystem::create_directories(dir / "bare");
        const std::string bare = dir / "bare/lumox";
        copyFile(program, bare);
        std::filesystem::permissions(bare, std::filesystem::perms::owner_all);
        return bare;
    }

    ScratchDir dir;
    std::string program;
    std::string out;
    int extractions = 0;
};

std::string proseText() {
    std::string text = readFile(corpusFile("calgary/paper1")).substr(0, 20000);
    text += "Caf\xC3\xA9 NA\xC3\x8FVE \xC3\xA9t\xC3\xA9.\r\nThe END.\r\n";
    return text;
}

// Where the level-0 data of the archive begin: after the list's 0x1A.
std::size_t dataStart(const std::string& archive) { return archive.find('\x1A') + 1; }

class WrtRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(WrtRoundTrip, TextFilesAreStoredTransformedAndRestored) {
    WrtArchiver a;
    const std::string prose = proseText();
    const std::string utf8 = readFile(testData("utf8.txt"));
    const std::string crlf = readFile(testData("crlf.txt"));
    const RunResult created =
        a.create(GetParam(), {{"prose.txt", prose}, {"utf8.txt", utf8}, {"crlf.txt", crlf}});
    ASSERT_EQ(created.status, 0) << created.out << created.err;
    EXPECT_NE(created.out.find("prose.txt: -> "), std::string::npos) << created.out;
    EXPECT_NE(created.out.find(" (text) "), std::string::npos);
    EXPECT_EQ(created.out.find("skipping"), std::string::npos) << created.out;
    const RunResult extracted = a.extract(a.archive());
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_TRUE(a.restored("prose.txt") == prose);
    EXPECT_TRUE(a.restored("utf8.txt") == utf8);
    EXPECT_TRUE(a.restored("crlf.txt") == crlf);
}

INSTANTIATE_TEST_SUITE_P(Levels, WrtRoundTrip, ::testing::Values(0));
// Level 4 primes and codes through the full model: seconds, so in the long label.
INSTANTIATE_TEST_SUITE_P(LevelsLong, WrtRoundTrip, ::testing::Values(4));

TEST(WrtExtraction, AMissingDictionaryLeavesTheFileUnrestoredAndTheRunGoesOn) {
    WrtArchiver a;
    const std::string prose = proseText();
    const std::string executable("MZ\x90\x00rest", 8);
    ASSERT_EQ(a.create(0, {{"prose.txt", prose}, {"m.exe", executable}}).status, 0);
    const std::string bare = a.programWithoutDictionary();
    const RunResult r = a.extract(a.archive(), bare);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Can't open dictionary " + a.dir.path() + "/bare/./temp_QNDR_dict1.dic\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("not restored: its dictionary cannot be loaded\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("prose.txt: extracted"), std::string::npos);
    EXPECT_EQ(a.restored("m.exe"), executable);
}

TEST(WrtExtraction, ABadWordCodeIsReportedAndTheNextFileIsFound) {
    WrtArchiver a;
    const std::string prose = proseText();
    ASSERT_EQ(a.create(0, {{"prose.txt", prose}, {"m.exe", "MZ-after"}}).status, 0);
    std::string archive = a.archive();
    const std::size_t start = dataStart(archive);
    ASSERT_EQ(archive[start], '\x04');
    // The first symbol after a header naming dictionary "1" becomes a code byte past the
    // fixture's words (digit 127, then 111, then 79: word 44880).
    const std::size_t symbols = start + 1 + 10;
    archive.replace(symbols, 3, "\xFF\xEF\xCF");
    const RunResult r = a.extract(archive);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("File is corrupted!\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("not restored: a word code names no dictionary word\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(a.restored("m.exe"), "MZ-after");
}

TEST(WrtExtraction, AnImpossibleStreamLengthEndsTheRunAtOnce) {
    WrtArchiver a;
    ASSERT_EQ(a.create(0, {{"prose.txt", proseText()}, {"m.exe", "MZ-after"}}).status, 0);
    for (const std::string& length :
         {std::string("\x7F\xFF\xFF\xFF", 4), std::string("\0\0\0\x03", 4)}) {
        std::string archive = a.archive();
        archive.replace(dataStart(archive) + 1, 4, length);
        const RunResult r = a.extract(archive);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        // Decoding stops at once instead of writing the listed size in filler.
        EXPECT_LE(a.restored("prose.txt").size(), 1u);
        EXPECT_EQ(a.restored("m.exe"), "<missing>");
    }
}

// Random damage to the transformed data at level 0: every run ends with status 0 or 1.
TEST(WrtExtraction, RandomlyDamagedStreamsEndWithAReport) {
    WrtArchiver a;
    ASSERT_EQ(a.create(0, {{"prose.txt", proseText()},
                           {"utf8.txt", readFile(testData("utf8.txt"))},
                           {"m.exe", "MZ-after"}})
                  .status,
              0);
    const std::string archive = a.archive();
    const std::size_t start = dataStart(archive);
    uint32_t x = 2024;
    for (int round = 0; round < 24; ++round) {
        std::string bytes = archive;
        for (int edit = 0; edit < 1 + round % 4; ++edit) {
            x = x * 1103515245u + 12345u;
            // Mostly the stream's header, sometimes anywhere in the data.
            const std::size_t span = round % 2 == 0 ? 16 : bytes.size() - start;
            bytes[start + (x >> 8) % span] = static_cast<char>(x >> 24);
        }
        const RunResult r = a.extract(bytes);
        EXPECT_TRUE(r.status == 0 || r.status == 1)
            << "round " << round << ": status " << r.status << "\n"
            << r.err;
    }
}

}  // namespace
}  // namespace lumox::test
