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
    {0, {"dfcf9b52adb112dc", 14982}},
    {1, {"47d1ad4e8ef839b0", 11269}},
    {2, {"328b42b2f42a34a8", 11269}},
    {3, {"4686df770ba722db", 11270}},
    {4, {"f1e0f3ae1fa51f6b", 10630}},
    {6, {"389a87d31686fd69", 10630}},
    {8, {"71fb561f8a5d9ef0", 10630}},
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
