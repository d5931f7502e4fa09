// The driver called in-process, run after run: a fatal condition returns its status instead of
// ending the process, and every run starts from a fresh model, so a later run reads back what
// an earlier one wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/RunDriver.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

// Runs in `dir` for the duration of a test; the dictionary there is the fixture one.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous(std::filesystem::current_path()) {
        installFixtureDictionary(dir);
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

int run(std::vector<const char*> args) {
    args.insert(args.begin(), "lumox");
    return runDriver(static_cast<int>(args.size()), args.data());
}

// A member that changes between its listing and its coding is reported and the run fails, but
// the archive stays whole: every other file restores bit for bit, and this one as it was coded
// (a shrunk file with zeros up to its listed size, a grown one without what it gained).
class ChangingMember : public ::testing::TestWithParam<int> {};

TEST_P(ChangingMember, IsReportedAndTheRestOfTheArchiveStaysWhole) {
    const std::string level = levelOption(GetParam());
    const std::string text = readFile(testData("english.txt"));
    const std::string binary = randomBytes(5000, 3);
    const struct {
        const char* change;
        std::string original;
        std::function<void()> act;  // on "target", once the list is written
        std::string restored;       // what extraction gives for "target"
    } cases[] = {
        {"truncated", text, [] { std::filesystem::resize_file("target", 1000); },
         text.substr(0, 1000) + std::string(text.size() - 1000, '\0')},
        {"appended", binary, [] { std::ofstream("target", std::ios::app) << "more"; }, binary},
        {"removed", binary, [] { std::filesystem::remove("target"); },
         std::string(binary.size(), '\0')},
        {"rewritten in place", binary,
         [&binary] {
             writeFile("target", randomBytes(binary.size(), 4));
             std::filesystem::last_write_time(
                 "target", std::filesystem::last_write_time("before") + std::chrono::hours(1));
         },
         randomBytes(binary.size(), 4)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        InDirectory here(dir.path());
        writeFile("before", text);
        writeFile("target", c.original);
        writeFile("after", binary);
        RunHooks hooks;
        hooks.listWritten = c.act;
        const char* create[] = {"lumox", level.c_str(), "a.lmx", "before", "target", "after"};
        testing::internal::CaptureStderr();
        EXPECT_EQ(runDriver(6, create, hooks), 1) << c.change;
        fflush(stdout);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("lumox: target: changed while being archived\n"), std::string::npos)
            << c.change << ": " << err;

        std::filesystem::create_directory("out");
        InDirectory out(dir / "out");
        // Restored whole as it was coded, and said to be what changed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run({"../a.lmx"}), 1) << c.change;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "lumox: target: changed while being archived, restored as it was read\n"),
                  std::string::npos)
            << c.change;
        EXPECT_TRUE(readFile("before") == text) << c.change;
        EXPECT_TRUE(readFile("after") == binary) << c.change;
        EXPECT_TRUE(readFile("target") == c.restored) << c.change;
    }
}

TEST(RunDriver, RunsFollowOneAnotherInOneProcess) {
    ScratchDir dir;
    InDirectory here(dir.path());
    writeFile("text.txt", readFile(testData("english.txt")));
    writeFile("other.bin", randomBytes(3000, 7));
    writeFile("plain", "not an archive\n");
    writeFile("cut.lmx", "lumox -1\r\n12\tx\r\n");

    EXPECT_EQ(run({"plain"}), 1);    // not a lumox file
    EXPECT_EQ(run({"-x", "a"}), 1);  // bad option
    EXPECT_EQ(run({"cut.lmx"}), 1);  // incomplete: no end of the list
    EXPECT_EQ(run({"-1", "a.lmx", "text.txt", "other.bin"}), 0);
    // Comparing against the files: identical only if each run primed a model of its own.
    EXPECT_EQ(run({"a.lmx"}), 0);
    writeFile("other.bin", randomBytes(3000, 8));
    EXPECT_EQ(run({"a.lmx"}), 1);  // differs
    fflush(stdout);
}

// The long label runs it through the full model.
INSTANTIATE_TEST_SUITE_P(Levels, ChangingMember, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Long, ChangingMember, ::testing::Values(4));
}  // namespace
}  // namespace lumox::test
