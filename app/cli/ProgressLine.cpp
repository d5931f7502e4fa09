// The terminal's status line.
#include "app/cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace lumox {

namespace {

constexpr int64_t redrawIntervalMs = 100;  // at most 10 times a second
constexpr int64_t judgeRateAfterMs = 1000;
constexpr int defaultWidth = 80;
constexpr const char* eraseLine = "\r\033[K";

ProgressLine* attached = nullptr;

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes as the statistics line's reader thinks of them: "812 KB", "6.1 MB".
std::string sizeText(int64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000) {
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>(bytes / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    }
    return text;
}

std::string durationText(int64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

int terminalWidth(FILE* terminal) {
    winsize size{};
    if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return defaultWidth;
}

}  // namespace

std::string progressText(const ProgressFigures& f, int width) {
    std::string text = std::to_string(f.filesDone) + "/" + std::to_string(f.filesTotal) +
                       " files  " + sizeText(f.bytesDone) + " of " + sizeText(f.bytesTotal);
    if (f.bytesTotal > 0) {
        text +=
            "  " + std::to_string(std::min<int64_t>(100, f.bytesDone * 100 / f.bytesTotal)) + "%";
    }
    if (f.elapsedMs >= judgeRateAfterMs && f.bytesDone > 0) {
        const int64_t bytesPerSecond = f.bytesDone * 1000 / f.elapsedMs;
        text += "  " + sizeText(bytesPerSecond) + "/s";
        const int64_t left = std::max<int64_t>(0, f.bytesTotal - f.bytesDone);
        text += "  " +
                durationText((left + bytesPerSecond - 1) / std::max<int64_t>(1, bytesPerSecond)) +
                " left";
    }
    // The last column is left free: writing it makes some terminals wrap at once.
    const std::size_t room = static_cast<std::size_t>(std::max(1, width - 1));
    if (text.size() > room) text.resize(room);
    return text;
}

ProgressLine* attachedProgressLine() { return attached; }

ProgressLine::ProgressLine(FILE* terminal, bool statusShown, bool fileLines, Clock clock)
    : out(terminal),
      showStatus(statusShown),
      showFileLines(fileLines),
      now(clock != nullptr ? clock : steadyMilliseconds) {
    attached = this;
}

ProgressLine::~ProgressLine() {
    erase();
    writeHeld();
    std::fflush(out);
    if (attached == this) attached = nullptr;
}

void ProgressLine::start(int64_t filesTotal, int64_t bytesTotal) {
    figures = ProgressFigures{};
    figures.filesTotal = filesTotal;
    figures.bytesTotal = bytesTotal;
    startMs = now();
    started = true;
}

void ProgressLine::fileStarted(int64_t fileSize) {
    currentFileSize = fileSize;
    currentFileDone = 0;
    currentStreamLength = 0;
}

void ProgressLine::fileStreamLength(int64_t length) { currentStreamLength = length; }

void ProgressLine::fileProgress(int64_t bytesDone) {
    // A text file's stream is shorter than the file: its share of the file is what is done.
    if (currentStreamLength > 0) bytesDone = bytesDone * currentFileSize / currentStreamLength;
    // A transformed file is read twice when it is extracted (its stream out of the coder, then
    // decoded): the line never goes back.
    currentFileDone = std::max(currentFileDone, std::min(bytesDone, currentFileSize));
    redraw(false);
}

void ProgressLine::fileDone() {
    figures.filesDone += 1;
    figures.bytesDone += currentFileSize;
    currentFileSize = 0;
    currentFileDone = 0;
    redraw(false);
}

void ProgressLine::setDone(int64_t bytesDone, std::optional<int64_t> filesDone) {
    wholeRunCounted = true;
    wholeRunBytes = std::max(wholeRunBytes, std::min(bytesDone, figures.bytesTotal));
    if (filesDone) figures.filesDone = *filesDone;
    redraw(false);
}

void ProgressLine::redraw(bool force) {
    if (!started || !showStatus) return;
    const int64_t t = now();
    if (!force && everDrawn && t - lastDrawMs < redrawIntervalMs) return;
    lastDrawMs = t;
    everDrawn = true;
    ProgressFigures shown = figures;
    shown.bytesDone = wholeRunCounted ? wholeRunBytes : shown.bytesDone + currentFileDone;
    shown.elapsedMs = t - startMs;
    // Drawn only at the start of a line: a held partial line is part of the next whole one.
    const std::string text = progressText(shown, terminalWidth(out));
    std::fprintf(out, "\r%s\033[K", text.c_str());
    std::fflush(out);
    drawn = true;
}

void ProgressLine::erase() {
    if (!drawn) return;
    std::fputs(eraseLine, out);
    drawn = false;
}

void ProgressLine::writeHeld() {
    if (showFileLines) std::fwrite(held.data(), 1, held.size(), out);
    held.clear();
}

void ProgressLine::holdOutput(const char* text, std::size_t length) {
    held.append(text, length);
    const std::size_t lineEnd = held.rfind('\n');
    if (lineEnd == std::string::npos) return;
    erase();
    if (showFileLines) std::fwrite(held.data(), 1, lineEnd + 1, out);
    held.erase(0, lineEnd + 1);
    // Redrawn at the next report; a run between two lines shows it again there.
    std::fflush(out);
}

void ProgressLine::beforeError() {
    erase();
    writeHeld();
    std::fflush(out);
}

}  // namespace lumox
