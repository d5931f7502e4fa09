// The priming dictionary: the program's own first, read once, digested as primed, and no file
// written for the priming coder's output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cache/PrimingDictionary.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Runs the body with `dir` as the current directory, which the last candidate is relative to.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

// bin/ holds the program, share/lumox/ is its installed data, work/ the current directory.
struct Layout {
    Layout() {
        for (const char* sub : {"bin", "share/lumox", "work"})
            std::filesystem::create_directories(dir / sub);
    }
    std::string programDirectory() const { return dir / "bin/"; }
    ScratchDir dir;
};

TEST(PrimingDictionary, TheProgramsOwnComesFirstAndTheCurrentDirectoryLast) {
    const struct {
        const char* present;  // of "bin", "share", "work": where a dictionary lies
        const char* chosen;   // whose bytes are primed
        bool programsOwn;
    } cases[] = {
        {"bin share work", "bin", true},
        {"share work", "share", true},
        {"work", "work", false},
    };
    for (const auto& c : cases) {
        Layout layout;
        const std::string present = c.present;
        const std::string where[] = {"bin", "share", "work"};
        const std::string path[] = {"bin/", "share/lumox/", "work/"};
        for (int i = 0; i < 3; ++i) {
            if (present.find(where[i]) != std::string::npos)
                writeFile(layout.dir / (path[i] + primingDictionaryName), "from " + where[i]);
        }
        InDirectory in(layout.dir / "work");
        PrimingDictionary dictionary;
        int error = 0;
        ASSERT_EQ(loadPrimingDictionary(layout.programDirectory(), dictionary, error),
                  PrimingLoad::loaded)
            << c.present;
        // The short file's missing bytes are primed, and digested, as 255.
        std::string expected = "from " + std::string(c.chosen);
        expected.resize(primingLength, '\xFF');
        EXPECT_TRUE(std::string(dictionary.bytes.begin(), dictionary.bytes.end()) == expected)
            << c.present;
        EXPECT_EQ(dictionary.digest, XXH3_64bits(expected.data(), expected.size())) << c.present;
        EXPECT_EQ(dictionary.programsOwn, c.programsOwn) << c.present;
    }
}

TEST(PrimingDictionary, WhatIsNoRegularFileIsPassedOverWithoutBlocking) {
    Layout layout;
    std::filesystem::create_directory(layout.dir / "bin/temp_QNDR_dict1.dic");
    ASSERT_EQ(mkfifo((layout.dir / "share/lumox/temp_QNDR_dict1.dic").c_str(), 0600), 0);
    InDirectory in(layout.dir / "work");
    PrimingDictionary dictionary;
    int error = 0;
    EXPECT_EQ(loadPrimingDictionary(layout.programDirectory(), dictionary, error),
              PrimingLoad::notFound);
    EXPECT_EQ(error, ENOENT);  // the current directory's candidate: nothing there
    std::filesystem::create_directory(layout.dir / "work/temp_QNDR_dict1.dic");
    EXPECT_EQ(loadPrimingDictionary(layout.programDirectory(), dictionary, error),
              PrimingLoad::notFound);
    EXPECT_EQ(error, EISDIR);
    std::filesystem::remove(layout.dir / "work/temp_QNDR_dict1.dic");
    writeFile(layout.dir / "work/temp_QNDR_dict1.dic", "");
    EXPECT_EQ(loadPrimingDictionary(layout.programDirectory(), dictionary, error),
              PrimingLoad::loaded);
    EXPECT_EQ(dictionary.path, "./temp_QNDR_dict1.dic");
}

// Through the program: which file primed is said only when it is not the program's own, and a
// run leaves nothing in the current directory but the archive or the restored files.
TEST(PrimingDictionary, RunsWriteNothingButTheArchiveAndTheRestoredFiles) {
    Layout layout;
    const std::string program = installIsolatedProgram(layout.dir / "bin");
    std::filesystem::remove(layout.dir / "bin/temp_QNDR_dict1.dic");
    installFixtureDictionary(layout.dir / "share/lumox");
    // A different dictionary in the current directory must not be the one primed with.
    // "MZ" files are stored untransformed: the copy below has no text dictionaries.
    writeFile(layout.dir / "work/temp_QNDR_dict1.dic", "MZ, not the program's own");
    writeFile(layout.dir / "work/f", "MZ, primed by the installed dictionary");
    const std::string work = layout.dir / "work";
    const RunResult created =
        runProgram({program, "-1", "a.lmx", "f", "temp_QNDR_dict1.dic"}, work);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(treeEntries(work), (std::vector<std::string>{"a.lmx", "f", "temp_QNDR_dict1.dic"}));

    // A bare copy of the program primes from the current directory and says so; with the
    // installed dictionary's bytes there, it restores the file, and the stored file of the
    // dictionary's name is only compared with the dictionary, never written over it.
    ScratchDir bare;
    copyFile(program, bare / "lumox");
    std::filesystem::permissions(bare / "lumox", std::filesystem::perms::owner_all);
    const std::string out = bare / "out";
    std::filesystem::create_directory(out);
    installFixtureDictionary(out);
    copyFile(work + "/a.lmx", out + "/a.lmx");
    const RunResult extracted = runProgram({bare / "lumox", "a.lmx"}, out);
    EXPECT_EQ(extracted.status, 1) << extracted.out;
    EXPECT_NE(extracted.out.find("\ttemp_QNDR_dict1.dic: differ at 0"), std::string::npos)
        << extracted.out;
    EXPECT_EQ(readFile(out + "/temp_QNDR_dict1.dic"), readFile(testData("fixture_dict.dic")));
    EXPECT_EQ(extracted.err,
              "lumox: primed with ./temp_QNDR_dict1.dic, not the program's own dictionary\n");
    EXPECT_EQ(readFile(out + "/f"), "MZ, primed by the installed dictionary");
    EXPECT_EQ(treeEntries(out), (std::vector<std::string>{"a.lmx", "f", "temp_QNDR_dict1.dic"}));
}

}  // namespace
}  // namespace lumox::test
