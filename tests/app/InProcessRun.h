// The driver called in-process: a run in a scratch directory primed with the fixture dictionary,
// and the case of a member that changes while it is archived (a hook changes it between the
// list and the data), which the quick suite runs at level 0 and the long one through the model.
#pragma once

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

}  // namespace
}  // namespace lumox::test
