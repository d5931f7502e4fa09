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

// Standard output.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flushOut();
// Standard error, after flushing standard output.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printErrorList(const char* format, va_list args);
// "NAME: <system error text>\n" on standard error, the name shown safely (displayName).
void printSystemError(const std::string& name, int error);

// The coding pipeline's and the text layer's reports, as the console shows them.
class ConsoleNotes final : public CodingNotes, public TextNotes {
public:
    // The count, right-aligned in 10 columns, a space and 11 backspaces, so the next counter
    // or the line's final message overwrites it. Standard output is flushed only then.
    void progress(int32_t bytesDone) override;
    void transformMismatch(int32_t fileType, int32_t position, int original, int decoded) override;
    void transformMiscount(int32_t fileType, int32_t read, int32_t written) override;
    void transformKept(int32_t fileType, int32_t streamBytes) override;
    void noStreamFile(int error) override;
    void note(const TextNote& note) override;
};

}  // namespace lumox
