// Directories named for a new archive: the files below them, in walk order, links and special
// files reported and left out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// The archive's list lines, without the header line and the terminator.
std::string listOf(const std::string& archive) {
    const std::string bytes = readFile(archive);
    const std::size_t start = bytes.find('\n') + 1;
    return bytes.substr(start, bytes.find('\x1a') - start);
}

class DirectoryWalk : public ::testing::Test {
protected:
    void SetUp() override {
        installFixtureDictionary(dir.path());
        // Executables all sort alike, so the list shows the walk's own order.
        std::filesystem::create_directories(dir / "tree/sub/deeper");
        std::filesystem::create_directories(dir / "tree/empty");
        writeFile(dir / "tree/b", "MZb");
        writeFile(dir / "tree/a", "MZa");
        writeFile(dir / "tree/sub/z", "MZz");
        writeFile(dir / "tree/sub/deeper/x", "MZx");
        std::filesystem::create_symlink("a", dir / "tree/link");
        std::filesystem::create_directory_symlink("sub", dir / "tree/sublink");
        ASSERT_EQ(mkfifo((dir / "tree/sub/fifo").c_str(), 0600), 0);
    }
    ScratchDir dir;
};

const std::string walked = "3\ttree/a\r\n3\ttree/b\r\n3\ttree/sub/deeper/x\r\n3\ttree/sub/z\r\n";
const std::string skipped =
    "tree/link: symbolic link, not stored\n"
    "tree/sub/fifo: not a regular file, not stored\n"
    "tree/sublink: symbolic link, not stored\n";

TEST_F(DirectoryWalk, FilesBelowANamedDirectoryInSortedDepthFirstOrder) {
    // Named twice and under a second spelling: walked once.
    const RunResult r = runLumox({"-0", "t.lmx", "tree", "tree/"}, dir.path());
    EXPECT_EQ(r.status, 1);  // the links and the fifo are not stored
    EXPECT_EQ(r.err, skipped);
    EXPECT_EQ(listOf(dir / "t.lmx"), walked);
}

TEST_F(DirectoryWalk, NamesFromFindStoreEachFileOnce) {
    // What `find tree ! -type p` prints: directories and the files inside them, in any order.
    const std::string names =
        "tree\ntree/sub\ntree/sub/z\ntree/empty\ntree/a\ntree/sub/deeper\ntree/sub/deeper/x\n"
        "tree/b\n\n";
    const RunResult r = runLumox({"-0", "t.lmx"}, dir.path(), names);
    EXPECT_EQ(r.status, 1);
    // tree/sub is walked where it is named, after tree.
    EXPECT_EQ(r.err,
              "tree/link: symbolic link, not stored\n"
              "tree/sublink: symbolic link, not stored\n"
              "tree/sub/fifo: not a regular file, not stored\n");
    EXPECT_EQ(listOf(dir / "t.lmx"),
              "3\ttree/sub/z\r\n3\ttree/a\r\n3\ttree/sub/deeper/x\r\n3\ttree/b\r\n");
}

TEST_F(DirectoryWalk, TreeRestoresElsewhere) {
    std::filesystem::remove(dir / "tree/link");
    std::filesystem::remove(dir / "tree/sublink");
    std::filesystem::remove(dir / "tree/sub/fifo");
    ASSERT_EQ(runLumox({"-2", "t.lmx", "tree"}, dir.path()).status, 0);
    std::filesystem::create_directory(dir / "out");
    const RunResult r = runLumox({"-C", "out", "t.lmx"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"a", "b", "sub/z", "sub/deeper/x"})
        EXPECT_EQ(readFile(dir / "out/tree/" + name), readFile(dir / "tree/" + name)) << name;
}

}  // namespace
}  // namespace lumox::test
