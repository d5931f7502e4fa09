// Text files through the whole program: stored as WRT streams, restored exactly, and reported
// per file when their stream cannot be decoded (a missing dictionary, a bad word code, a length
// that no stream of the file can have).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Archiver.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

std::string proseText() {
    std::string text = readFile(testData("prose.txt"));
    text += "Caf\xC3\xA9 NA\xC3\x8FVE \xC3\xA9t\xC3\xA9.\r\nThe END.\r\n";
    return text;
}

class WrtRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(WrtRoundTrip, TextFilesAreStoredTransformedAndRestored) {
    Archiver a;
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

// Where the level-0 data of the archive begin: after the list's 0x1A.
std::size_t dataStart(const std::string& archive) { return archive.find('\x1A') + 1; }

TEST(WrtExtraction, AMissingDictionaryLeavesTheFileUnrestoredAndTheRunGoesOn) {
    Archiver a;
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
    Archiver a;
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
    Archiver a;
    ASSERT_EQ(a.create(0, {{"prose.txt", proseText()}, {"m.exe", "MZ-after"}}).status, 0);
    for (const std::string& length :
         {std::string("\x7F\xFF\xFF\xFF", 4), std::string("\0\0\0\x03", 4)}) {
        std::string archive = a.archive();
        archive.replace(dataStart(archive) + 1, 4, length);
        const RunResult r = a.extract(archive);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        // Decoding stops at once instead of writing the listed size in filler, and what was
        // decoded does not stay under the stored name.
        EXPECT_EQ(a.restored("prose.txt"), "<missing>");
        EXPECT_EQ(a.restored("m.exe"), "<missing>");
    }
}

// Random damage to the transformed data at level 0: every run ends with status 0 or 1.
TEST(WrtExtraction, RandomlyDamagedStreamsEndWithAReport) {
    Archiver a;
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

// A temporary file that cannot be written (here a file-size limit; a full temporary directory
// alike) loses the text file whose stream it was to hold, with the system's reason; the
// archive is not damaged and the next file is restored.
TEST(WrtExtraction, AFailedTemporaryWriteLosesThatFileOnly) {
    Archiver a;
    const std::string prose = proseText();
    ASSERT_GT(prose.size(), 8192u);
    ASSERT_EQ(a.create(0, {{"prose.txt", prose}, {"m.exe", "MZ-after"}}).status, 0);
    a.out = a.dir / "limited";
    std::filesystem::create_directories(a.out);
    writeFile(a.out + "/a.lmx", a.archive());
    const RunResult r = runProgram(
        {"/bin/bash", "-c", "ulimit -f 4; trap '' XFSZ; exec \"$0\" a.lmx", a.program}, a.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "WRT tmpfile: File too large\n");
    EXPECT_NE(r.out.find("not restored: its text stream could not be kept in a temporary file\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(a.restored("m.exe"), "MZ-after");
}
INSTANTIATE_TEST_SUITE_P(Long, WrtRoundTrip, ::testing::Values(4));
}  // namespace
}  // namespace lumox::test
