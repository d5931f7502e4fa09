// The archive bytes are a contract: any change to a single output bit of the model, the coder
// or the text transform changes these digests. Change one only for a stated reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Digest (FNV-1a 64) and size of the archive of the fixture files below, per level. The program
// runs with the fixture dictionary beside it and in its directory, so these do not depend on the
// shipped dictionary.
const std::map<int, std::pair<std::string, std::size_t>> golden = {
    {0, {"f3ef7d20e269631b", 11815}},
    {1, {"24d682b1a25e4177", 10660}},
    {2, {"f763c284f935208d", 10660}},
    {3, {"41ae1fb89ab16b57", 10660}},
    {4, {"14ba0c864282d00d", 10375}},
    {6, {"3308cef0988b64af", 10375}},
    {8, {"6265fd6a4f72ffc0", 10376}},
};

const char* const fixtureNames[] = {"english.txt", "crlf.txt", "utf8.txt", "controls.txt",
                                    "binary.bin", "mz.exe"};

class GoldenArchive : public ::testing::TestWithParam<int> {};

TEST_P(GoldenArchive, FixtureArchiveIsUnchanged) {
    const int level = GetParam();
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    std::vector<std::string> args{program, levelOption(level), "a.lmx"};
    for (const char* name : fixtureNames) {
        copyFile(testData(name), dir / name);
        args.emplace_back(name);
    }
    const RunResult created = runProgram(args, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string archive = readFile(dir / "a.lmx");
    const auto& [expectedDigest, expectedSize] = golden.at(level);
    EXPECT_EQ(digest(archive), expectedDigest) << "size " << archive.size();
    EXPECT_EQ(archive.size(), expectedSize);

    // And it still restores.
    for (const char* name : fixtureNames) std::filesystem::remove(dir / name);
    const RunResult extracted = runProgram({program, "a.lmx"}, dir.path());
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    for (const char* name : fixtureNames)
        EXPECT_TRUE(readFile(dir / name) == readFile(testData(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(Levels, GoldenArchive, ::testing::Values(0, 1, 2, 3, 4, 6, 8));

}  // namespace
}  // namespace lumox::test
