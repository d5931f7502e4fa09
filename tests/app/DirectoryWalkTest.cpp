// Directories named for a new archive: the files below them, in walk order, links and special
// files reported and left out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "app/archive/ArchiveTrailer.h"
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
    "lumox: tree/link: symbolic link, not stored\n"
    "lumox: tree/sub/fifo: not a regular file, not stored\n"
    "lumox: tree/sublink: symbolic link, not stored\n";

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
              "lumox: tree/link: symbolic link, not stored\n"
              "lumox: tree/sublink: symbolic link, not stored\n"
              "lumox: tree/sub/fifo: not a regular file, not stored\n");
    EXPECT_EQ(listOf(dir / "t.lmx"),
              "3\ttree/sub/z\r\n3\ttree/a\r\n3\ttree/sub/deeper/x\r\n3\ttree/b\r\n");
}

// --exclude: a shell pattern against the whole name and each of its components, for names
// given and names found; an excluded directory is not walked (its links go unreported).
TEST_F(DirectoryWalk, ExcludedNamesAreLeftOutQuietly) {
    writeFile(dir / "tree/sub/keep.txt", "MZk");
    writeFile(dir / "loose", "MZl");
    const struct {
        std::vector<std::string> patterns;
        std::string list;
    } cases[] = {
        {{"sub"}, "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n"},
        {{"?"}, "3\ttree/sub/keep.txt\r\n3\tloose\r\n"},  // a one-letter component
        {{"tree/*/*"}, "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n"},
        {{"*.txt", "loose"}, walked},
        {{"tree/"}, "3\tloose\r\n"},  // a directory's pattern may end in '/'

        {{"b", "deeper"}, "3\ttree/a\r\n3\ttree/sub/keep.txt\r\n3\ttree/sub/z\r\n3\tloose\r\n"},
    };
    std::filesystem::remove(dir / "tree/link");
    std::filesystem::remove(dir / "tree/sublink");
    std::filesystem::remove(dir / "tree/sub/fifo");
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.patterns);
        std::vector<std::string> args{"-0", "t.lmx"};
        for (const std::string& pattern : c.patterns) {
            args.push_back("--exclude");
            args.push_back(pattern);
        }
        args.push_back("tree");
        args.push_back("loose");
        const RunResult r = runLumox(args, dir.path());
        EXPECT_EQ(r.status, 0) << line << r.err;
        EXPECT_EQ(r.err, "") << line;
        EXPECT_EQ(listOf(dir / "t.lmx"), c.list) << line;
        std::filesystem::remove(dir / "t.lmx");
    }
    // From standard input too, and with --exclude=PATTERN.
    const RunResult r = runLumox({"-0", "--exclude=sub", "t.lmx"}, dir.path(), "tree\nloose\n");
    EXPECT_EQ(listOf(dir / "t.lmx"), "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n");
}

TEST_F(DirectoryWalk, TheArchiveMetInsideIsLeftOutAndNoFailure) {
    std::filesystem::create_directory(dir / "clean");
    writeFile(dir / "clean/x", "MZx");
    const RunResult r = runLumox({"-0", "clean/t.lmx", "clean"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lumox: clean/t.lmx: the archive itself, not stored\n");
    EXPECT_EQ(listOf(dir / "clean/t.lmx"), "3\tclean/x\r\n");
}

struct Metadata {
    mode_t mode;
    timespec modified;
};

Metadata metadataOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_mtim};
}

TEST_F(DirectoryWalk, TreeRestoresElsewhereWithModesAndTimes) {
    std::filesystem::remove(dir / "tree/link");
    std::filesystem::remove(dir / "tree/sublink");
    std::filesystem::remove(dir / "tree/sub/fifo");
    const struct {
        const char* name;
        mode_t mode;
        timespec modified;
    } files[] = {
        {"a", 0600, {1000000000, 123456789}},
        {"b", 04755, {-2, 500000000}},  // before 1970; set-user-ID is never restored
        {"sub/z", 0444, {1234567890, 0}},
        {"sub/deeper/x", 0640, {2000000000, 999999999}},
    };
    for (const auto& f : files) {
        const std::string path = dir / ("tree/" + std::string(f.name));
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
        const timespec times[2] = {f.modified, f.modified};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    ASSERT_EQ(runLumox({"-2", "t.lmx", "tree"}, dir.path()).status, 0);
    // Without its checksum trailer the archive has no modes and times: files come out as
    // created, with the time of their writing.
    const std::string archive = readFile(dir / "t.lmx");
    writeFile(dir / "bare.lmx", archive.substr(0, archive.size() - trailerLength(4)));

    const time_t start = time(nullptr);
    const mode_t saved = umask(027);  // the program inherits it
    std::filesystem::create_directories(dir / "out");
    const RunResult r = runLumox({"-C", "out", "t.lmx"}, dir.path());
    std::filesystem::create_directories(dir / "bare");
    const RunResult bare = runLumox({"-C", "bare", "bare.lmx"}, dir.path());
    umask(saved);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bare.status, 0) << bare.err;
    for (const auto& f : files) {
        const std::string stored = "tree/" + std::string(f.name);
        EXPECT_EQ(readFile(dir / ("out/" + stored)), readFile(dir / stored)) << f.name;
        const Metadata restored = metadataOf(dir / ("out/" + stored));
        EXPECT_EQ(restored.mode, f.mode & 0777 & ~027) << f.name;
        EXPECT_EQ(restored.modified.tv_sec, f.modified.tv_sec) << f.name;
        EXPECT_EQ(restored.modified.tv_nsec, f.modified.tv_nsec) << f.name;
        const Metadata plain = metadataOf(dir / ("bare/" + stored));
        EXPECT_EQ(plain.mode, 0666 & ~027) << f.name;
        EXPECT_GE(plain.modified.tv_sec, start - 1) << f.name;
    }
}

}  // namespace
}  // namespace lumox::test
