// Only regular files are read: members and archives that are FIFOs, devices or directories are
// refused at once, and an archive never stores itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/files/RegularFile.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

namespace fs = std::filesystem;

// A run that would block shows as the timeout's status 124 instead of hanging the suite.
constexpr int promptSeconds = 20;

TEST(RegularFile, MembersThatAreNoRegularFileOrTheArchiveAreNotStored) {
    const struct {
        std::vector<std::string> names;                   // stored after "x"
        std::function<void(const std::string&)> prepare;  // in the scratch directory
        std::string message;
        int status;
    } cases[] = {
        {{"fifo"},
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0); },
         "lumox: fifo: not a regular file, not stored\n",
         1},
        {{"/dev/null"},
         [](const std::string&) {},
         "lumox: /dev/null: not a regular file, not stored\n",
         1},
        // By identity, not by name: a second name of the archive is passed over too (a link to
        // it when links are followed). Nothing the user has is lost by it, so the run does not
        // fail for it (`lumox a.lmx .`).
        {{"a.lmx", "./a.lmx", "self", "-L"},
         [](const std::string& d) { fs::create_symlink("a.lmx", d + "/self"); },
         "lumox: a.lmx: the archive itself, not stored\nlumox: ./a.lmx: the archive itself, not "
         "stored\n"
         "lumox: self: the archive itself, not stored\n",
         0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "x", "MZ");
        c.prepare(dir.path());
        std::vector<std::string> args{"-0", "a.lmx", "x"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const RunResult r = runLumoxWithin(promptSeconds, args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.names[0];
        EXPECT_EQ(r.err, c.message) << c.names[0];
        // Only x is stored: its list line and data, then the checksum trailer of one file.
        const std::string archive = withoutChecksums(readFile(dir / "a.lmx"), 1);
        EXPECT_EQ(archive, std::string("lumox -0\r\n2\tx\r\n\x1a\x02MZ", 19)) << c.names[0];
    }
}

TEST(RegularFile, AnArchiveMustBeARegularSeekableFile) {
    const struct {
        std::string archive;
        std::function<void(const std::string&)> prepare;
        std::string input;  // on standard input
    } cases[] = {
        {"fifo.lmx",
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/fifo.lmx").c_str(), 0600), 0); }, ""},
        {"adir", [](const std::string& d) { fs::create_directory(d + "/adir"); }, ""},
        // An archive piped in would be read as list lines from wherever the pipe stands.
        {"/dev/stdin", [](const std::string&) {}, "lumox -0\r\n2\tjunk\r\n\x1a\x02MZ"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        c.prepare(dir.path());
        const std::vector<std::string> before = treeEntries(dir.path());
        for (const char* level : {"-0", ""}) {
            std::vector<std::string> args{c.archive};
            if (*level != '\0') args = {level, c.archive, "x"};
            const RunResult r = runLumoxWithin(promptSeconds, args, dir.path(), c.input);
            EXPECT_EQ(r.status, 1) << c.archive;
            EXPECT_EQ(r.err,
                      "lumox: " + c.archive + ": the archive must be a regular, seekable file\n");
            EXPECT_EQ(treeEntries(dir.path()), before) << c.archive;  // nothing created
        }
    }
}

TEST(RegularFile, TheDescriptorIsCheckedAndLeftBlocking) {
    ScratchDir dir;
    writeFile(dir / "f", "abc");
    ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
    const RegularFile file = openRegularFile(AT_FDCWD, dir / "f");
    ASSERT_EQ(file.status, RegularOpen::opened);
    EXPECT_EQ(fcntl(file.descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(file.info.st_size, 3);
    close(file.descriptor);
    const RegularFile fifo = openRegularFile(AT_FDCWD, dir / "p");
    EXPECT_EQ(fifo.status, RegularOpen::notRegular);
    EXPECT_EQ(fifo.descriptor, -1);
    EXPECT_EQ(openRegularFile(AT_FDCWD, dir / "missing").error, ENOENT);
}

}  // namespace
}  // namespace lumox::test
