// The console's texts for the pipeline's and the text layer's notes, byte for byte, and which
// stream each goes to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/Console.h"
#include "coding/RunContext.h"

namespace lumox {
namespace {

// What `write` sends to standard output and to standard error.
struct Captured {
    std::string out;
    std::string err;
};

// Takes over `file`: it is closed here, which also deletes a `tmpfile`, so each file can be read
// back once. The rewind is needed because the writes left the offset at the end, and reading from
// there would give an empty string.
std::string readBack(FILE* file) {
    std::rewind(file);
    std::string bytes;
    for (int c = std::getc(file); c != EOF; c = std::getc(file))
        bytes.push_back(static_cast<char>(c));
    std::fclose(file);
    return bytes;
}

// Redirects descriptors 1 and 2 rather than swapping the `FILE` objects, so `write` needs no
// knowledge of the capture and anything it sends to either descriptor is caught.
Captured capture(const std::function<void()>& write) {
    // Text already buffered, such as the test runner's own, must leave before the switch, or it
    // would end up in the captured bytes.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // These duplicates are the only way back to the real streams once `dup2` has replaced 1 and 2.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    write();
    // Flushed while 1 and 2 still point at the temporary files; after the restore, buffered text
    // would go to the real output and be missing from the result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return {readBack(out), readBack(err)};
}

TEST(Console, NotesAsPrinted) {
    ConsoleNotes console;
    const struct {
        const char* name;
        std::function<void()> write;
        Captured expected;
    } cases[] = {
        {"progress without a status line", [&] { console.progress(32768); }, {"", ""}},
        {"mismatch",
         [&] { console.transformMismatch(4, 17, 65, 66); },
         {"filter 4 failed at 17: 65 -> 66, skipping\n", ""}},
        {"miscount",
         [&] { console.transformMiscount(3, 90, 91); },
         {"filter 3 reads 90/91 bytes, skipping\n", ""}},
        {"text kept", [&] { console.transformKept(fileTypeText, 1234); }, {"-> 1234 (text) ", ""}},
        {"binary text kept",
         [&] { console.transformKept(fileTypeBinaryText, 5); },
         {"-> 5 (binary+text) ", ""}},
        {"no stream file",
         [&] { console.noStreamFile(ENOSPC); },
         {"", "WRT tmpfile: No space left on device\n"}},
        {"dictionary",
         [&] {
             console.note({TextNoteKind::dictionaryNotOpened, "d/x.dic"});
         },
         {"Can't open dictionary d/x.dic\n", ""}},
        {"first charset",
         [&] {
             console.note({TextNoteKind::badFirstCharset, "m.dic"});
         },
         {"Bad the first charset in m.dic (the 2nd and the 3rd line length are different)\n", ""}},
        {"second charset",
         [&] {
             console.note({TextNoteKind::badSecondCharset, "m.dic", 3});
         },
         {"Bad the second charset in m.dic (the 8th and the 9th line length are different)\n", ""}},
        {"corrupt",
         [&] {
             console.note({TextNoteKind::streamCorrupted, ""});
         },
         {"File is corrupted!\n", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks come after `capture` has restored the streams, so a failure report is not
        // swallowed by the temporary files.
        const Captured got = capture(c.write);
        EXPECT_EQ(got.out, c.expected.out);
        EXPECT_EQ(got.err, c.expected.err);
    }
}

// The prompt follows standard input, the status line standard output; nothing else changes.
TEST(Console, TerminalDecidesPromptAndCounter) {
    // All four combinations are listed, so a flag that followed the wrong stream would fail in the
    // two mixed rows.
    const struct {
        bool inputIsTerminal, outputIsTerminal;
        bool namePrompt, progressCounter;
    } cases[] = {
        {true, true, true, true},
        {false, true, false, true},
        {true, false, true, false},
        {false, false, false, false},
    };
    for (const auto& c : cases) {
        const ConsoleMode mode = consoleModeFor(c.inputIsTerminal, c.outputIsTerminal);
        EXPECT_EQ(mode.namePrompt, c.namePrompt) << c.inputIsTerminal << c.outputIsTerminal;
        EXPECT_EQ(mode.progressCounter, c.progressCounter)
            << c.inputIsTerminal << c.outputIsTerminal;
        ConsoleNotes console(mode);
        const Captured got = capture([&] {
            // 16384 is a value at which progress is reported, so the silence expected below
            // doesn't come from an amount between two steps.
            console.progress(16384);
            console.transformKept(fileTypeText, 7);
        });
        // Progress is drawn only by a status line (ProgressLine), never inside the file's line.
        EXPECT_EQ(got.out, "-> 7 (text) ");
    }
}

// The counter's cadence: at every multiple of 16384 bytes, never at 0.
TEST(Console, ProgressIsReportedAtEveryStep) {
    struct Recorder final : CodingNotes {
        std::vector<int64_t> steps;
        void progress(int64_t bytesDone) override { steps.push_back(bytesDone); }
        void transformMismatch(int32_t, int32_t, int, int) override {}
        void transformMiscount(int32_t, int64_t, int64_t) override {}
        void transformKept(int32_t, int64_t) override {}
        void noStreamFile(int) override {}
    } recorder;
    // The bound is one past 3 * 16384, so the last `i` is 49152 and the third step is reached;
    // starting at 0 proves that 0, though a multiple, records nothing.
    for (int32_t i = 0; i < 3 * 16384 + 1; ++i) reportProgress(&recorder, i);
    // A null receiver must be accepted, and the recorder's list must stay at three entries.
    reportProgress(nullptr, 16384);  // nobody watching
    EXPECT_EQ(recorder.steps, (std::vector<int64_t>{16384, 32768, 49152}));
}

// Standard output written before an error is flushed first, so the two interleave in order.
TEST(Console, ErrorsFollowWhatWasPrinted) {
    // One file serves both descriptors, so they share a single offset: each write lands after the
    // previous one, and the file keeps the order in which the bytes really arrived.
    FILE* both = std::tmpfile();
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(fileno(both), 1);
    dup2(fileno(both), 2);
    printOut("name: ");
    // "name: " has no newline and may still sit in stdout's buffer here; unless it is flushed
    // first, the error text would precede it in the file.
    printError("%s: not a regular file, not stored\n", "x");
    printOut("done\n");
    // No error follows "done" to push it out, so it is flushed by hand before descriptor 1 is
    // restored.
    std::fflush(stdout);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    EXPECT_EQ(readBack(both), "name: x: not a regular file, not stored\ndone\n");
}

}  // namespace
}  // namespace lumox
