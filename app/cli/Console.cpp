// Console output: every message the program prints passes through here.
#include "app/cli/Console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/DisplayName.h"
#include "coding/RunContext.h"

namespace lumox {

void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is `fd`, since every lower one is open by now.
        const int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) close(placeholder);
    }
}

void printOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void flushOut() { std::fflush(stdout); }

bool outputReached() {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout)) return true;
    std::clearerr(stdout);
    // A failure in an earlier, implicit flush leaves no error number behind.
    std::fprintf(stderr, "lumox: standard output: %s\n",
                 flushed ? "write error" : std::strerror(error));
    return false;
}

void printErrorList(const char* format, va_list args) {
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

void ConsoleNotes::progress(int32_t bytesDone) {
    if (!mode.progressCounter) return;
    std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", bytesDone);
    std::fflush(stdout);
}

void ConsoleNotes::transformMismatch(int32_t fileType, int32_t position, int original,
                                     int decoded) {
    std::printf("filter %d failed at %d: %d -> %d, skipping\n", fileType, position, original,
                decoded);
}

void ConsoleNotes::transformMiscount(int32_t fileType, int32_t read, int32_t written) {
    std::printf("filter %d reads %d/%d bytes, skipping\n", fileType, read, written);
}

void ConsoleNotes::transformKept(int32_t fileType, int32_t streamBytes) {
    if (fileType == fileTypeText) std::printf("-> %d (text) ", streamBytes);
    if (fileType == fileTypeBinaryText) std::printf("-> %d (binary+text) ", streamBytes);
}

void ConsoleNotes::noStreamFile(int error) { printSystemError("WRT tmpfile", error); }

void ConsoleNotes::note(const TextNote& note) {
    // The transform's messages go to standard output, between the parts of a file's line.
    const std::string shown = displayName(note.file);
    const char* file = shown.c_str();
    switch (note.kind) {
        case TextNoteKind::dictionaryNotOpened:
            std::printf("Can't open dictionary %s\n", file);
            break;
        case TextNoteKind::badFirstCharset:
            std::printf(
                "Bad the first charset in %s (the 2nd and the 3rd line length are different)\n",
                file);
            break;
        case TextNoteKind::badSecondCharset:
            std::printf(
                "Bad the second charset in %s (the %dth and the %dth line length are "
                "different)\n",
                file, 2 * note.charset + 2, 2 * note.charset + 3);
            break;
        case TextNoteKind::streamCorrupted:
            std::fputs("File is corrupted!\n", stdout);
            break;
    }
}

}  // namespace lumox
