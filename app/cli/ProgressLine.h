// The status line a run keeps at the bottom of a terminal: files and bytes done of their totals,
// the percentage, the rate and the time left. The per-file loop only reports bytes; this draws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace lumox {

// What the line shows. Times in milliseconds since the first file began.
struct ProgressFigures {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t elapsedMs = 0;
};

// "3/29 files  1.2 of 6.1 MB  20%  354 KB/s  0:14 left", cut to `width` columns. The rate and
// the time left are left out until there is a second of work to judge by.
std::string progressText(const ProgressFigures& figures, int width);

// Draws progressText on a terminal, at most 10 times a second, as "\r", the text and "erase to
// the end of the line", and erases it when asked or destroyed. While it is attached to the
// console (attach, below) everything the program prints passes it: a line of standard output is
// held until it is whole and then printed above the status line, and a message on standard error
// first prints what is held. So the lines left on the terminal are the ones a run without the
// status line prints, and nothing of it reaches a pipe or a log: it is attached only when
// standard output is a terminal.
class ProgressLine {
public:
    // Milliseconds of a steady clock; replaceable for tests.
    using Clock = int64_t (*)();
    // `statusShown`: the status line is drawn (standard output is a terminal); `fileLines`: the
    // per-file lines pass (not with -q), else they are dropped.
    ProgressLine(FILE* terminal, bool statusShown, bool fileLines, Clock clock = nullptr);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The totals, once the list is known; the clock starts here.
    void start(int64_t filesTotal, int64_t bytesTotal);
    // `bytesDone` of the current file (of `fileSize`) have passed.
    void fileProgress(int64_t bytesDone);
    void fileStarted(int64_t fileSize);
    // The file is coded as a transformed stream of `length` bytes, which its progress counts.
    void fileStreamLength(int64_t length);
    void fileDone();
    // A run that codes on worker threads counts what is done of all files together: from the
    // first call on, the line shows `bytesDone` (it never goes back) in place of the per-file
    // counts, whose reports then only redraw it; `filesDone`, when given, in place of the files
    // counted by fileDone (a create whose files are coded after they are read).
    void setDone(int64_t bytesDone, std::optional<int64_t> filesDone = std::nullopt);

    // Console side: text for standard output, and the moment before standard error is written.
    void holdOutput(const char* text, std::size_t length);
    void beforeError();

private:
    void redraw(bool force);
    void erase();
    void writeHeld();
    FILE* out;
    bool showStatus;
    bool showFileLines;
    Clock now;
    ProgressFigures figures;
    int64_t startMs = 0;
    int64_t lastDrawMs = 0;
    int64_t currentFileSize = 0;
    int64_t currentFileDone = 0;
    int64_t currentStreamLength = 0;  // 0: progress counts the file's own bytes
    bool wholeRunCounted = false;     // setDone gives the bytes done
    int64_t wholeRunBytes = 0;
    bool started = false;
    bool drawn = false;  // the line is on the terminal now
    bool everDrawn = false;
    std::string held;  // standard output since the last line end
};

// The one status line the console routes its output through, or null (the terminal is one per
// process, so the console keeps one pointer to it). ProgressLine attaches itself.
ProgressLine* attachedProgressLine();

}  // namespace lumox
