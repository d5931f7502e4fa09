// Console output: every message the program prints passes through here.
#include "app/cli/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/DisplayName.h"
#include "app/cli/ProgressLine.h"
#include "coding/FileType.h"

namespace lumox {

// Sends ordinary text to stdout and errors to stderr, in step with a progress line while one is
// attached. Ordinary text is then handed to that line to hold, and an error first notifies the
// line and flushes stdout, so that earlier output comes before it. ConsoleNotes passes reports on
// progress and transforms through the same functions. Closed descriptors have to be occupied
// before other files are opened: otherwise a file could get number 1 and receive the messages.
void occupyClosedStandardDescriptors() {
    // Each placeholder is opened for the opposite direction, so reading from 0 or writing to 1 or
    // 2 still fails, instead of finding an empty input or losing output silently.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is `fd`, since every lower one is open by now.
        const int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // A number other than fd comes up when an earlier open failed and left a lower one free.
        if (placeholder >= 0 && placeholder != fd) close(placeholder);
    }
}

void printOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (ProgressLine* line = attachedProgressLine()) {
        char buffer[1024];
        va_list copy;
        // The first vsnprintf uses args up, so a second pass over long text needs this copy.
        va_copy(copy, args);
        const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
        // length leaves out the terminator: 1023 characters fit the buffer, 1024 do not and are
        // formatted again in full. A negative length, a format error, prints nothing.
        if (length >= static_cast<int>(sizeof buffer)) {
            std::string text(static_cast<std::size_t>(length) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), format, copy);
            line->holdOutput(text.data(), static_cast<std::size_t>(length));
        } else if (length > 0) {
            line->holdOutput(buffer, static_cast<std::size_t>(length));
        }
        va_end(copy);
    } else {
        std::vprintf(format, args);
    }
    va_end(args);
}

void flushOut() { std::fflush(stdout); }

bool outputReached() {
    const bool flushed = std::fflush(stdout) == 0;
    // Saved at once, before another call can change it.
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return true;
    // The error flag stays set until cleared, so without this a later call would report the same
    // failure again.
    std::clearerr(stdout);
    // A failure in an earlier, implicit flush leaves no error number behind.
    std::fprintf(stderr, "lumox: standard output: %s\n",
                 flushed ? "write error" : std::strerror(error));
    return false;
}

void printErrorList(const char* format, va_list args) {
    if (ProgressLine* line = attachedProgressLine()) line->beforeError();
    std::fflush(stdout);
    std::vfprintf(stderr, format, args);
}

void printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printErrorList(format, args);
    va_end(args);
}

void printSystemError(const std::string& name, int error) {
    printError("%s: %s\n", displayName(name).c_str(), std::strerror(error));
}

ConsoleMode consoleModeFor(bool inputIsTerminal, bool outputIsTerminal) {
    ConsoleMode mode;
    mode.namePrompt = inputIsTerminal;
    mode.progressCounter = outputIsTerminal;
    return mode;
}

ConsoleMode detectConsoleMode() { return consoleModeFor(isatty(0) == 1, isatty(1) == 1); }

void ConsoleNotes::progress(int64_t bytesDone) {
    if (ProgressLine* line = attachedProgressLine()) line->fileProgress(bytesDone);
}

void ConsoleNotes::transformMismatch(int32_t fileType, int32_t position, int original,
                                     int decoded) {
    printOut("filter %d failed at %d: %d -> %d, skipping\n", fileType, position, original, decoded);
}

void ConsoleNotes::transformMiscount(int32_t fileType, int64_t read, int64_t written) {
    printOut("filter %d reads %lld/%lld bytes, skipping\n", fileType, static_cast<long long>(read),
             static_cast<long long>(written));
}

void ConsoleNotes::transformKept(int32_t fileType, int64_t streamBytes) {
    // The line learns the length before any text is printed, and for every file type; only the two
    // below print something.
    if (ProgressLine* line = attachedProgressLine()) line->fileStreamLength(streamBytes);
    const long long bytes = streamBytes;
    if (fileType == fileTypeText) printOut("-> %lld (text) ", bytes);
    if (fileType == fileTypeBinaryText) printOut("-> %lld (binary+text) ", bytes);
}

void ConsoleNotes::noStreamFile(int error) { printSystemError("WRT tmpfile", error); }

void ConsoleNotes::note(const TextNote& note) {
    // The transform's messages go to standard output, between the parts of a file's line.
    const std::string shown = displayName(note.file);
    // Points into shown, which has to live until the message is formatted.
    const char* file = shown.c_str();
    switch (note.kind) {
        case TextNoteKind::dictionaryNotOpened:
            printOut("Can't open dictionary %s\n", file);
            break;
        case TextNoteKind::badFirstCharset:
            printOut(
                "Bad the first charset in %s (the 2nd and the 3rd line length are different)\n",
                file);
            break;
        case TextNoteKind::badSecondCharset:
            // A charset of 0 names the 2nd and 3rd lines, 1 the 4th and 5th.
            printOut(
                "Bad the second charset in %s (the %dth and the %dth line length are "
                "different)\n",
                file, 2 * note.charset + 2, 2 * note.charset + 3);
            break;
        case TextNoteKind::streamCorrupted:
            printOut("File is corrupted!\n");
            break;
    }
}

}  // namespace lumox
