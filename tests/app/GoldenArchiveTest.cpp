// The archive bytes are a contract: any change to a single output bit of the model, the coder
// or the text transform changes these digests. Change one only for a stated reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Digest (FNV-1a 64) and size of the archive of the fixture files below, per level. The program
// runs with the fixture dictionary beside it and in its directory, so these do not depend on the
// shipped dictionary; the files' mode and modification time, which the checksum trailer records,
// are set to fixed values.
// clang-format off
const std::map<int, std::pair<std::string, std::size_t>> golden = {
    {0, {"acb25c6414dbf642", 12017}},
    {1, {"99967c6f1fba326a", 10862}},
    {2, {"9297814a7dec4c5a", 10862}},
    {3, {"ab81e00180abc821", 10862}},
    {4, {"7813cb304316f9aa", 10577}},
    {6, {"d13ef50cbd4143e7", 10577}},
    {8, {"2753efb6f6805880", 10578}},
};
// clang-format on

const char* const fixtureNames[] = {"english.txt",  "crlf.txt",   "utf8.txt",
                                    "controls.txt", "binary.bin", "mz.exe"};

class GoldenArchive : public ::testing::TestWithParam<int> {};

TEST_P(GoldenArchive, FixtureArchiveIsUnchanged) {
    const int level = GetParam();
    ScratchDir dir;
    const std::string program = installIsolatedProgram(dir.path());
    std::vector<std::string> args{program, levelOption(level), "a.lmx"};
    for (const char* name : fixtureNames) {
        copyFile(testData(name), dir / name);
        chmod((dir / name).c_str(), 0644);
        const timespec modified[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
        utimensat(AT_FDCWD, (dir / name).c_str(), modified, 0);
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
