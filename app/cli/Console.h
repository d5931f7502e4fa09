// The program's one way to the terminal. Per-file lines, the progress counter and the statistics
// go to standard output; errors and notes to standard error, always after standard output is
// flushed, so that on one terminal they appear where they happened.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "coding/CodingNotes.h"
#include "text/TextNotes.h"

namespace lumox {

// Puts /dev/null in the place of a standard descriptor (0, 1 or 2) that the program was started
// without, opened the wrong way round (standard input for writing, the others for reading), so
// that reading or writing it still fails as on a closed descriptor, but no archive or file the
// run opens can take its number: with standard output closed, the per-file lines would
// otherwise be written into the archive.
void occupyClosedStandardDescriptors();

// Standard output.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flushOut();
// Flushes standard output and says whether everything written to it since the last call got
// there; when it did not (a full disk, a closed descriptor), says so on standard error. A run
// whose output was lost fails, as a listing cut short must not look whole to a script.
bool outputReached();
// Standard error, after flushing standard output.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printErrorList(const char* format, va_list args);
// "NAME: <system error text>\n" on standard error, the name shown safely (displayName).
void printSystemError(const std::string& name, int error);

// What the console shows for a person at a terminal only: the prompt for names when standard
// input is one (someone may be typing), the status line (ProgressLine) when standard output is
// one (in a log file or a pipe it is clutter). The per-file lines are the same either way.
struct ConsoleMode {
    bool namePrompt = true;
    bool progressCounter = true;
};

ConsoleMode consoleModeFor(bool inputIsTerminal, bool outputIsTerminal);
// From isatty on standard input and standard output, looked at once when the run starts.
ConsoleMode detectConsoleMode();

// The coding pipeline's and the text layer's reports, as the console shows them.
class ConsoleNotes final : public CodingNotes, public TextNotes {
public:
    ConsoleNotes() = default;
    explicit ConsoleNotes(const ConsoleMode& consoleMode) : mode(consoleMode) {}
    // To the status line when one is attached (ProgressLine); nothing otherwise.
    void progress(int64_t bytesDone) override;
    void transformMismatch(int32_t fileType, int32_t position, int original, int decoded) override;
    void transformMiscount(int32_t fileType, int64_t read, int64_t written) override;
    void transformKept(int32_t fileType, int64_t streamBytes) override;
    void noStreamFile(int error) override;
    void note(const TextNote& note) override;

private:
    ConsoleMode mode;
};

}  // namespace lumox
