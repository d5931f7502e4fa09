// Extraction through hostile trees: whatever links or files stand where a stored name leads,
// nothing is written outside the extraction directory and the run goes on with the next file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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

// A stored archive of `files` as a writer without checksums made it: the list, the 0x1A, then
// per file the FileType byte 0 and its bytes.
std::string storedArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string list = "lumox -0\r\n";
    std::string data;
    for (const auto& [name, bytes] : files) {
        list += std::to_string(bytes.size()) + "\t" + name + "\r\n";
        data += '\0' + bytes;
    }
    return list + "\x1a" + data;
}

TEST(SafePath, TestingRefusesWhatExtractionRefuses) {
    const std::string longComponent(NAME_MAX + 45, 'c');
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        std::string refusal;  // of the last file, after its name and ": "; empty for none
    } cases[] = {
        {{{"../x", "a"}}, "name leaves the current directory"},
        {{{"sub/../../x", "a"}}, "name leaves the current directory"},
        {{{".", "a"}}, ". is not a file name"},
        {{{"d/", "a"}}, "d/ is not a file name"},
        {{{"d/" + longComponent, "a"}}, "File name too long"},
        {{{"f", "a"}, {"f/g", "b"}}, "f is not a directory"},
        {{{"f/g", "a"}, {"./f", "b"}}, "./f is not a regular file"},
        {{{"d", "one"}, {"d", "two"}}, "stored before with other bytes"},
        {{{"d", "one"}, {"./d", "one"}}, ""},  // the second is found identical
    };
    for (const auto& c : cases) {
        const std::string last = c.files.back().first;
        ScratchDir dir;
        installFixtureDictionary(dir.path());
        writeFile(dir / "a.lmx", storedArchive(c.files));
        const std::string note =
            "lumox: a.lmx holds no checksums, so damage to it cannot be detected\n";
        const RunResult tested = runLumox({"--test", "a.lmx"}, dir.path());
        EXPECT_EQ(tested.status, c.refusal.empty() ? 0 : 1) << last;
        const std::string testNote =
            c.refusal.empty() ? ""
                              : "lumox: " + last + ": " + c.refusal + ", would not be extracted\n";
        EXPECT_EQ(tested.err, note + testNote) << last;
        EXPECT_EQ(treeEntries(dir.path()),
                  (std::vector<std::string>{"a.lmx", "temp_QNDR_dict1.dic"}))
            << last;

        const RunResult extracted = runLumox({"a.lmx"}, dir.path());
        EXPECT_EQ(extracted.status, tested.status) << last;
        if (c.refusal == "stored before with other bytes") {
            // Extraction compares it with the file the first entry restored.
            EXPECT_NE(extracted.out.find("3\td: differ at 0: file=111 archive=116\n"),
                      std::string::npos)
                << extracted.out;
        } else if (!c.refusal.empty()) {
            EXPECT_EQ(extracted.err,
                      note + "lumox: " + last + ": " + c.refusal + ", not extracted\n")
                << last;
        }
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
