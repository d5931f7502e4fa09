// Extraction through hostile trees: whatever links or files stand where a stored name leads,
// nothing is written outside the extraction directory and the run goes on with the next file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/files/SafePath.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

namespace fs = std::filesystem;

// scratch/src holds the files an archive is made of, scratch/work is where it is extracted,
// scratch/outside the sibling nothing may touch.
struct Hostile {
    Hostile() {
        for (const char* sub : {"src", "work", "outside"}) fs::create_directory(dir / sub);
        writeFile(dir / "outside/victim", "keep me");
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    ScratchDir dir;
};

TEST(SafePath, ExtractionNeverFollowsALinkItDidNotMake) {
    const struct {
        const char* stored;
        std::function<void(const Hostile&)> prepare;  // what stands in work/ before extraction
        const char* message;
    } cases[] = {
        {"d/f", [](const Hostile& h) { fs::create_directory_symlink("../outside", h / "work/d"); },
         "lumox: d/f: d is a symbolic link, not extracted\n"},
        {"a/b/f",
         [](const Hostile& h) {
             fs::create_directory(h / "work/a");
             fs::create_directory_symlink(h / "outside", h / "work/a/b");
         },
         "lumox: a/b/f: a/b is a symbolic link, not extracted\n"},
        {"up/f", [](const Hostile& h) { fs::create_directory_symlink("..", h / "work/up"); },
         "lumox: up/f: up is a symbolic link, not extracted\n"},
        {"gone/f",
         [](const Hostile& h) { fs::create_directory_symlink("../outside/new", h / "work/gone"); },
         "lumox: gone/f: gone is a symbolic link, not extracted\n"},
        {"f", [](const Hostile& h) { fs::create_symlink("../outside/f", h / "work/f"); },
         "lumox: f: f is a symbolic link, not extracted\n"},
        // Comparing would read the link's target: an existing link is not compared either.
        {"v", [](const Hostile& h) { fs::create_symlink("../outside/victim", h / "work/v"); },
         "lumox: v: v is a symbolic link, not extracted\n"},
        {"plain/f", [](const Hostile& h) { writeFile(h / "work/plain", "a file"); },
         "lumox: plain/f: plain is not a directory, not extracted\n"},
        {"p", [](const Hostile& h) { ASSERT_EQ(mkfifo((h / "work/p").c_str(), 0600), 0); },
         "lumox: p: p is not a regular file, not extracted\n"},
    };
    for (const auto& c : cases) {
        Hostile h;
        const std::string stored = c.stored;
        fs::create_directories(fs::path(h / ("src/" + stored)).parent_path());
        writeFile(h / ("src/" + stored), "payload");
        writeFile(h / "src/ok", "after");
        ASSERT_EQ(runLumox({"-0", "../a.lmx", stored, "ok"}, h / "src").status, 0) << stored;
        c.prepare(h);
        const std::vector<std::string> outsideBefore = treeEntries(h / "outside");
        const std::vector<std::string> scratchBefore = treeEntries(h.dir.path());

        const RunResult r = runLumoxWithin(20, {"../a.lmx"}, h / "work");
        EXPECT_EQ(r.status, 1) << stored;
        EXPECT_EQ(r.err, c.message) << stored;
        EXPECT_NE(r.out.find("\t" + stored + ": skipped    \n"), std::string::npos) << r.out;
        EXPECT_EQ(readFile(h / "work/ok"), "after") << stored;  // the run went on
        EXPECT_EQ(treeEntries(h / "outside"), outsideBefore) << stored;
        EXPECT_EQ(readFile(h / "outside/victim"), "keep me") << stored;
        // Nothing new anywhere but the restored file in work/.
        std::vector<std::string> expected = scratchBefore;
        expected.push_back("work/ok");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(treeEntries(h.dir.path()), expected) << stored;
    }
}

TEST(SafePath, ExtractionRootIsADirectoryDescriptor) {
    Hostile h;
    fs::create_directories(h / "work/sub");
    const int root = open((h / "work").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    ExtractionTarget made = openExtractionTarget(root, "sub/new/f");
    ASSERT_EQ(made.state, ExtractionTarget::State::created);
    std::fputs("bytes", made.restored.stream());
    EXPECT_FALSE(fileExists(h / "work/sub/new/f"));  // until the bytes are known to be right
    ASSERT_TRUE(made.restored.commit());
    EXPECT_EQ(readFile(h / "work/sub/new/f"), "bytes");
    EXPECT_EQ(openExtractionTarget(root, "sub//new/f").state, ExtractionTarget::State::existing);
    EXPECT_EQ(openExtractionTarget(root, "sub/").state, ExtractionTarget::State::blocked);
    close(root);
}

}  // namespace
}  // namespace lumox::test
