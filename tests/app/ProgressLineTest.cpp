// The status line: what it says, and that it shows on a terminal only and leaves the per-file
// lines as a run without it prints them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/cli/ProgressLine.h"
#include "support/TestSupport.h"

namespace lumox::test {
namespace {

TEST(ProgressLine, SaysWhatIsDoneAndWhatIsLeft) {
    const struct {
        ProgressFigures figures;
        int width;
        std::string text;
    } cases[] = {
        // No rate before a second of work.
        {{0, 29, 0, 6062277, 0}, 80, "0/29 files  0 KB of 6.1 MB  0%"},
        {{3, 29, 1213000, 6062277, 900}, 80, "3/29 files  1.2 MB of 6.1 MB  20%"},
        {{3, 29, 1213000, 6062277, 3427},
         80,
         "3/29 files  1.2 MB of 6.1 MB  20%  353 KB/s  0:14 left"},
        {{28, 29, 6000000, 6062277, 4000000},
         80,
         "28/29 files  6.0 MB of 6.1 MB  98%  1 KB/s  0:42 left"},
        {{1, 2, 50000000, 100000000, 1000000},
         80,
         "1/2 files  50.0 MB of 100.0 MB  50%  50 KB/s  16:40 left"},
        {{1, 2, 50000000, 100000000, 4000000},
         80,
         "1/2 files  50.0 MB of 100.0 MB  50%  12 KB/s  1:06:40 left"},
        {{0, 0, 0, 0, 5000}, 80, "0/0 files  0 KB of 0 KB"},  // an empty archive
        // Cut to the terminal, its last column left free.
        {{3, 29, 1213000, 6062277, 900}, 20, "3/29 files  1.2 MB "},
    };
    for (const auto& c : cases) EXPECT_EQ(progressText(c.figures, c.width), c.text);
}

// What stays on the terminal: every drawing of the line ("\r", text, erase to the end of the
// line) and every erasure removed.
std::string linesLeft(const std::string& shown) {
    static const std::regex drawing("\r[^\r\n]*\x1b\\[K");
    return std::regex_replace(shown, drawing, "");
}

std::string withoutTiming(const std::string& out) {
    static const std::regex timing(R"( \([0-9.]+ bpc\) in [0-9.]+ sec \([0-9.]+ KB/sec\), \d+ Kb)");
    return std::regex_replace(out, timing, " (TIMING)");
}

TEST(ProgressLine, OnATerminalOnlyAndGoneWhenTheRunEnds) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    writeFile(dir / "one", "MZ" + randomBytes(100000, 1));
    writeFile(dir / "two", "MZ" + randomBytes(50000, 2));
    const std::vector<std::string> create{"-0", "a.lmx", "one", "two", "missing"};
    const TerminalRun terminal = runLumoxOnTerminal(create, dir.path());
    EXPECT_EQ(terminal.status, 1);  // "missing"
    // Drawn: the first report draws at once.
    EXPECT_NE(terminal.out.find("\r0/2 files  16 KB of 150 KB  10%\x1b[K"), std::string::npos)
        << terminal.out;
    // The lines left are those a pipe gets, in the same order as its two streams together.
    std::filesystem::remove(dir / "a.lmx");
    const RunResult piped = runProgram(
        {"/bin/sh", "-c", "exec \"$0\" -0 a.lmx one two missing 2>&1", lumoxBinary()}, dir.path());
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(withoutTiming(linesLeft(terminal.out)), withoutTiming(piped.out));
    EXPECT_EQ(withoutTiming(piped.out),
              "missing: No such file or directory\n"
              "100002\tone:  -> 100003   \n50002\ttwo:  -> 50003   \n150004 -> 150158 (TIMING)\n");

    // Reading too.
    std::filesystem::create_directory(dir / "out");
    const TerminalRun extracted = runLumoxOnTerminal({"-C", "out", "a.lmx"}, dir.path());
    EXPECT_EQ(extracted.status, 0);
    EXPECT_NE(extracted.out.find("\r0/2 files  16 KB of 150 KB  10%\x1b[K"), std::string::npos);
    EXPECT_EQ(withoutTiming(linesLeft(extracted.out)),
              "100002\tone: extracted  \n50002\ttwo: extracted  \n150158 -> 150004 (TIMING)\n");
    // -q: the status line still, but no per-file lines; nor in a pipe.
    const TerminalRun quiet = runLumoxOnTerminal({"-q", "-t", "a.lmx"}, dir.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_NE(quiet.out.find("\r0/2 files"), std::string::npos);
    EXPECT_EQ(withoutTiming(linesLeft(quiet.out)), "150158 -> 150004 (TIMING)\n");
    const RunResult quietPipe = runLumox({"a.lmx", "--quiet", "-t"}, dir.path());
    EXPECT_EQ(withoutTiming(quietPipe.out), "150158 -> 150004 (TIMING)\n");
}

// The segmented form's workers code the files after the main thread has read them: the line
// counts what the workers have done, from its first drawing on.
TEST(ProgressLine, SegmentedRunsCountWhatTheWorkersHaveDone) {
    ScratchDir dir;
    installFixtureDictionary(dir.path());
    writeFile(dir / "one", "MZ" + randomBytes(100000, 1));
    writeFile(dir / "two", "MZ" + randomBytes(50000, 2));
    const TerminalRun terminal =
        runLumoxOnTerminal({"-0", "-T2", "a.lmx", "one", "two"}, dir.path());
    EXPECT_EQ(terminal.status, 0);
    EXPECT_NE(terminal.out.find("\r0/2 files  0 KB of 150 KB  0%\x1b[K"), std::string::npos)
        << terminal.out;
    const std::string lines = withoutTiming(linesLeft(terminal.out));
    EXPECT_EQ(lines.substr(0, lines.rfind('>')),
              "100002\tone:  -> 100003 filtered\n50002\ttwo:  -> 50003 filtered\n150004 -");
    std::filesystem::create_directory(dir / "out");
    const TerminalRun extracted = runLumoxOnTerminal({"-C", "out", "a.lmx"}, dir.path());
    EXPECT_EQ(extracted.status, 0);
    EXPECT_NE(extracted.out.find("/2 files  "), std::string::npos) << extracted.out;
    const std::string restored = withoutTiming(linesLeft(extracted.out));
    EXPECT_EQ(restored.substr(0, restored.find(" -> ")),
              "100002\tone: extracted  \n50002\ttwo: extracted  \n" +
                  std::to_string(std::filesystem::file_size(dir / "a.lmx")));
}

}  // namespace
}  // namespace lumox::test
