// The driver called in-process, run after run: a fatal condition returns its status instead of
// ending the process, and every run starts from a fresh model, so a later run reads back what
// an earlier one wrote.
#include "app/InProcessRun.h"

namespace lumox::test {
namespace {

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

}  // namespace
}  // namespace lumox::test
