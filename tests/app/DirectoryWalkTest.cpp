// Directories named for a new archive: the files below them, in walk order, links and special
// files reported and left out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// The archive's list lines, without the header line and the checksum mark.
std::string listOf(const std::string& archive) {
    const std::string bytes = readFile(archive);
    const std::size_t start = bytes.find('\n') + 1;
    return bytes.substr(start, bytes.find(checksumMarkLine) - start);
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
// After the files: the links, then every directory after what it holds.
const std::string linksAndDirectories =
    "1\ttree/link\r\n3\ttree/sublink\r\n0\ttree/sub/deeper\r\n0\ttree/sub\r\n0\ttree/empty\r\n"
    "0\ttree\r\n";

TEST_F(DirectoryWalk, FilesBelowANamedDirectoryInSortedDepthFirstOrder) {
    // Named twice and under a second spelling: walked once.
    const RunResult r = runLumox({"-0", "t.lmx", "tree", "tree/"}, dir.path());
    EXPECT_EQ(r.status, 1);  // the fifo is not stored
    EXPECT_EQ(r.err, "lumox: tree/sub/fifo: not a regular file, not stored\n");
    EXPECT_EQ(listOf(dir / "t.lmx"), walked + linksAndDirectories);
}

TEST_F(DirectoryWalk, NamesFromFindStoreEachFileOnce) {
    // What `find tree ! -type p` prints: directories and the files inside them, in any order.
    const std::string names =
        "tree\ntree/sub\ntree/sub/z\ntree/empty\ntree/a\ntree/sub/deeper\ntree/sub/deeper/x\n"
        "tree/b\ntree/link\n\n";
    const RunResult r = runLumox({"-0", "t.lmx"}, dir.path(), names);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumox: tree/sub/fifo: not a regular file, not stored\n");
    // tree/sub is walked where it is named, after tree.
    EXPECT_EQ(listOf(dir / "t.lmx"),
              "3\ttree/sub/z\r\n3\ttree/a\r\n3\ttree/sub/deeper/x\r\n3\ttree/b\r\n"
              "3\ttree/sublink\r\n1\ttree/link\r\n0\ttree/sub/deeper\r\n0\ttree/empty\r\n"
              "0\ttree/sub\r\n0\ttree\r\n");
}

// --dereference: what a link points to is stored, a link to a directory walked; a directory
// reached twice (here through a link back up) is walked once. A directory reached through a
// link (with -L, or named as "link/") is stored as the directory it leads to.
TEST_F(DirectoryWalk, DereferenceStoresWhatLinksPointTo) {
    std::filesystem::remove(dir / "tree/sub/fifo");
    std::filesystem::create_directory_symlink("..", dir / "tree/sub/up");
    std::filesystem::create_directory(dir / "other");
    writeFile(dir / "other/o", "MZo");
    std::filesystem::create_directory_symlink("../other", dir / "tree/outside");
    const RunResult r = runLumox({"-0", "-L", "t.lmx", "tree"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listOf(dir / "t.lmx"),
              "3\ttree/a\r\n3\ttree/b\r\n3\ttree/link\r\n3\ttree/outside/o\r\n"
              "3\ttree/sub/deeper/x\r\n3\ttree/sub/z\r\n0\ttree/sub/deeper\r\n0\ttree/sub\r\n"
              "0\ttree/outside\r\n0\ttree/empty\r\n0\ttree\r\n");
    const RunResult named = runLumox({"-0", "n.lmx", "tree/outside/"}, dir.path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(listOf(dir / "n.lmx"), "3\ttree/outside/o\r\n0\ttree/outside\r\n");
}

TEST_F(DirectoryWalk, ExcludedNamesAreLeftOutQuietly) {
    writeFile(dir / "tree/sub/keep.txt", "MZk");
    writeFile(dir / "loose", "MZl");
    const std::string emptyAndTop = "0\ttree/empty\r\n0\ttree\r\n";
    const struct {
        std::vector<std::string> patterns;
        std::string list;
    } cases[] = {
        {{"sub"}, "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n" + emptyAndTop},
        {{"?"},  // a one-letter component
         "3\ttree/sub/keep.txt\r\n3\tloose\r\n0\ttree/sub/deeper\r\n0\ttree/sub\r\n" + emptyAndTop},
        {{"tree/*/*"}, "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n0\ttree/sub\r\n" + emptyAndTop},
        {{"*.txt", "loose"}, walked + "0\ttree/sub/deeper\r\n0\ttree/sub\r\n" + emptyAndTop},
        {{"tree/"}, "3\tloose\r\n"},  // a directory's pattern may end in '/'
        {{"b", "deeper"},
         "3\ttree/a\r\n3\ttree/sub/keep.txt\r\n3\ttree/sub/z\r\n3\tloose\r\n0\ttree/sub\r\n" +
             emptyAndTop},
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
    EXPECT_EQ(listOf(dir / "t.lmx"), "3\ttree/a\r\n3\ttree/b\r\n3\tloose\r\n" + emptyAndTop);
}

TEST_F(DirectoryWalk, TheArchiveMetInsideIsLeftOutAndNoFailure) {
    std::filesystem::create_directory(dir / "clean");
    writeFile(dir / "clean/x", "MZx");
    const RunResult r = runLumox({"-0", "clean/t.lmx", "clean"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lumox: clean/t.lmx: the archive itself, not stored\n");
    EXPECT_EQ(listOf(dir / "clean/t.lmx"), "3\tclean/x\r\n0\tclean\r\n");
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
    // Without its checksums the archive has no modes and times: files come out as created, with
    // the time of their writing. (Four files and the directories tree, tree/sub, tree/sub/deeper
    // and tree/empty.)
    writeFile(dir / "bare.lmx", withoutChecksums(readFile(dir / "t.lmx"), 8));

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

// Links are stored as links and directories with their modes and times, and restored so; what a
// reader that knows no checksum trailer sees is a small file per link (its target) and an empty
// file per directory, listed after the files it holds.
TEST_F(DirectoryWalk, LinksAndDirectoriesRestoreAsTheyWere) {
    std::filesystem::remove(dir / "tree/link");
    std::filesystem::remove(dir / "tree/sublink");
    std::filesystem::remove(dir / "tree/sub/fifo");
    const struct {
        const char* name;
        const char* target;
    } links[] = {
        {"tree/relative", "a"},
        {"tree/absolute", "/etc/hostname"},
        {"tree/dangling", "nowhere/at all"},
        {"tree/sub/todir", "../empty"},
    };
    for (const auto& link : links) std::filesystem::create_symlink(link.target, dir / link.name);
    const struct {
        const char* name;
        mode_t mode;
        time_t seconds;
    } directories[] = {{"tree/sub/deeper", 0700, 1000000000},
                       {"tree/sub", 0750, 1100000000},
                       {"tree/empty", 0555, 1200000000},
                       {"tree", 0755, 1300000000}};
    for (const auto& d : directories) {
        ASSERT_EQ(chmod((dir / d.name).c_str(), d.mode), 0);
        const timespec times[2] = {{d.seconds, 5}, {d.seconds, 5}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / d.name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(runLumox({"-0", "t.lmx", "tree"}, dir.path()).status, 0);
    // The data a reader of the format meets: a link's entry holds its target as a plain file.
    const std::string archive = readFile(dir / "t.lmx");
    EXPECT_NE(listOf(dir / "t.lmx").find("8\ttree/sub/todir\r\n0\ttree/sub/deeper\r\n"),
              std::string::npos);
    EXPECT_NE(archive.find(std::string("\0/etc/hostname\0nowhere/at all\0a", 31)),
              std::string::npos);

    std::filesystem::create_directory(dir / "out");
    const mode_t saved = umask(022);
    const RunResult r = runLumox({"-C", "out", "t.lmx"}, dir.path());
    const RunResult again = runLumox({"-C", "out", "t.lmx"}, dir.path());
    umask(saved);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& link : links) {
        const std::string path = dir / ("out/" + std::string(link.name));
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << link.name;
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), link.target) << link.name;
    }
    for (const auto& d : directories) {
        const Metadata restored = metadataOf(dir / ("out/" + std::string(d.name)));
        EXPECT_EQ(restored.mode, d.mode & ~022) << d.name;
        EXPECT_EQ(restored.modified.tv_sec, d.seconds) << d.name;
        EXPECT_EQ(restored.modified.tv_nsec, 5) << d.name;
    }
    EXPECT_EQ(readFile(dir / "out/tree/sub/deeper/x"), "MZx");
    // Run again over what it made: every link is found identical, nothing is replaced.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\ttree/absolute: identical  \n"), std::string::npos) << again.out;
}

// A link is created, never followed, and never in place of something else: an existing file of
// its name, a link on its way, or a link of the archive that a later name would lead through.
TEST_F(DirectoryWalk, LinksAreRestoredSafely) {
    // One hand-made archive (level 0): a link "d" to elsewhere, then a file "d/f" through it.
    std::filesystem::remove(dir / "tree/sub/fifo");
    std::filesystem::create_directories(dir / "evil");
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink("../elsewhere", dir / "evil/d");
    writeFile(dir / "f", "MZ f");
    ASSERT_EQ(runLumox({"-0", "evil.lmx", "evil/d"}, dir.path()).status, 0);
    std::filesystem::remove(dir / "evil/d");
    std::filesystem::create_directory(dir / "evil/d");
    std::filesystem::rename(dir / "f", dir / "evil/d/f");
    // The second archive's file follows the first's link when both are extracted in one place.
    ASSERT_EQ(runLumox({"-0", "file.lmx", "evil/d/f"}, dir.path()).status, 0);

    const struct {
        const char* what;
        std::function<void(const std::string&)> before;  // in the extraction directory
        std::vector<const char*> archives;
        int status;
        std::string err;
    } cases[] = {
        {"a file of the link's name",
         [](const std::string& out) {
             std::filesystem::create_directories(out + "/evil");
             writeFile(out + "/evil/d", "mine");
         },
         {"evil.lmx"},
         1,
         "lumox: evil/d: evil/d is not a symbolic link, not extracted\n"},
        {"a link on the way",
         [](const std::string& out) {
             std::filesystem::create_directory_symlink("../elsewhere", out + "/evil");
         },
         {"evil.lmx"},
         1,
         "lumox: evil/d: evil is a symbolic link, not extracted\n"},
        {"the archive's own link",
         [](const std::string&) {},
         {"evil.lmx", "file.lmx"},
         1,
         "lumox: evil/d/f: evil/d is a symbolic link, not extracted\n"},
    };
    for (const auto& c : cases) {
        ScratchDir out;
        c.before(out.path());
        std::string err;
        int status = 0;
        for (const char* archive : c.archives) {
            const RunResult r = runLumox({"-C", out.path(), dir / archive}, dir.path());
            err += r.err;
            status = std::max(status, r.status);
        }
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere")) << c.what;
    }
}

}  // namespace
}  // namespace lumox::test
