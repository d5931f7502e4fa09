// Text files through the whole program, stored as WRT streams and restored exactly: the archiver
// the text tests share, and the round trip that the quick suite runs at level 0 and the long one
// through the full model.
#pragma once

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
    std::string text = readFile(testData("prose.txt"));
    text += "Caf\xC3\xA9 NA\xC3\x8FVE \xC3\xA9t\xC3\xA9.\r\nThe END.\r\n";
    return text;
}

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

}  // namespace
}  // namespace lumox::test
