// A restored file takes its stored name only when committed, never over a file that has the name,
// and leaves nothing behind otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/files/RestoredFile.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Writes `bytes` into a new restored file `name` in `dir`, closed.
void writeRestored(RestoredFile& file, const ScratchDir& dir, const std::string& name,
                   const std::string& bytes) {
    ASSERT_TRUE(file.create(AT_FDCWD, dir / name));
    std::fputs(bytes.c_str(), file.stream());
    ASSERT_TRUE(file.close());
}

TEST(RestoredFile, TakesItsNameOnlyWhenCommittedAndNeverReplacesOne) {
    ScratchDir dir;
    {
        RestoredFile file;
        writeRestored(file, dir, "f", "bytes");
        EXPECT_FALSE(fileExists(dir / "f"));  // whole or not, not under its name yet
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(readFile(dir / "f"), "bytes");
        EXPECT_EQ(treeEntries(dir.path()), std::vector<std::string>{"f"});
    }
    // A file that took the name meanwhile is kept, and the restored bytes are removed.
    RestoredFile late;
    writeRestored(late, dir, "f", "other");
    EXPECT_FALSE(late.commit());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(dir / "f"), "bytes");
    EXPECT_EQ(treeEntries(dir.path()), std::vector<std::string>{"f"});
}

TEST(RestoredFile, WrongBytesAreKeptAsDamagedOrRemoved) {
    ScratchDir dir;
    {
        RestoredFile file;
        writeRestored(file, dir, "d", "wrong");
        ASSERT_TRUE(file.keepDamaged());
    }
    EXPECT_EQ(readFile(dir / "d.damaged"), "wrong");
    EXPECT_FALSE(fileExists(dir / "d"));
    {
        RestoredFile discarded;
        writeRestored(discarded, dir, "gone", "x");
        discarded.discard();
        RestoredFile dropped;  // neither committed nor kept: removed when it goes
        writeRestored(dropped, dir, "dropped", "y");
    }
    EXPECT_EQ(treeEntries(dir.path()), std::vector<std::string>{"d.damaged"});
}

TEST(RestoredFile, TheStoredModeAndTimeAreSetOnceItsBytesAreIn) {
    ScratchDir dir;
    RestoredFile file;
    ASSERT_TRUE(file.create(AT_FDCWD, dir / "m"));
    file.keepMetadata(0640, int64_t{1234567890} * 1000000000 + 123456789);
    std::fputs("mode", file.stream());
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.commit());
    struct stat info;
    ASSERT_EQ(stat((dir / "m").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
}

}  // namespace
}  // namespace lumox::test
