// The archive's text part: header line, list lines, terminator; and the line reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/files/RegularFile.h"

namespace lumox {

constexpr const char* programName = "lumox";
constexpr const char* headerPrefix = "lumox -";  // then the level digit, CR LF
constexpr int headerPrefixLength = 7;
constexpr int listTerminator = 0x1A;  // the text end-of-file mark: a pager stops here
constexpr int32_t defaultLevel = 4;   // when no option is given, and for a header without a digit
constexpr int maxLineLength = 511;

// The last list line of every archive that ends with a checksum trailer. Its negative size ends
// the list for any reader that follows the format, which still finds the coded data after the
// 0x1A, and a pager shows it; to lumox it says that a trailer follows the data, so that an archive
// with this line and no whole trailer was cut off. Archives depend on its exact text.
constexpr std::string_view checksumMarkLine = "-1\t(checksums follow the data)";

// Reads lines of at most 511 characters; CR is dropped. The returned text stays valid until the
// next call.
class LineReader {
public:
    // The next line, or null at the end of the input or at 0x1A (a partly read line is lost),
    // unless keepUnterminated is set: then a last line that ends without a line feed at the end
    // of the input is returned.
    const char* readLine(FILE* in, bool keepUnterminated = false);
    // The last line returned, whole: it may hold NUL bytes, which end the C string above.
    std::string_view line() const { return {buffer, length}; }

private:
    char buffer[maxLineLength + 1] = {};
    std::size_t length = 0;
};

// "lumox -L\r\n": the header line that starts every archive, the level as given (one digit).
void writeHeader(FILE* archive, int32_t level);

// What an archive's first line says.
struct HeaderLine {
    enum class Kind {
        oneStream,   // "lumox -" and the level: this form
        segmented,   // "lumox segmented -" and the level (SegmentedFormat.h)
        notArchive,  // neither: "not a lumox file"
    };
    Kind kind = Kind::notArchive;
    int32_t level = defaultLevel;
    // A one-stream header that begins as it should but is not "lumox -" and one character
    // (headerProblem); null when it is.
    const char* problem = nullptr;
};

// Reads the first line of `archive` (at its start) with `lines`, leaving the archive just after
// it.
HeaderLine readHeader(FILE* archive, LineReader& lines);

// The level of a header line: its last character as a digit, 4 when it is not one.
int32_t levelOfHeader(const char* line);

// Why a header line (its CR dropped) that begins with "lumox -" cannot be an archive's: null
// when it is "lumox -" and one more character. That character is the level digit; one that is
// not a digit still reads as level 4, as archives have always been read.
const char* headerProblem(const char* line);

// The list lines of both forms of archive read "SIZE\tNAME"; what their sizes may reach differs.
enum class ListForm {
    oneStream,  // sizes and their total below 2^31: the format's 2 GB rule
    segmented,  // 64-bit sizes, their total below maxSegmentedTotal (SegmentedFormat.h)
};

// Why a list line cannot be one the list writer wrote, null when it can: the size must be a
// decimal number, the sizes must total less than the form allows (`total` carries the sum from
// line to line), a tab must end the size and a name without a NUL byte must follow it. The
// checksum mark is no file's line: the caller tells it apart first.
const char* listLineProblem(std::string_view line, int64_t& total,
                            ListForm form = ListForm::oneStream);

// Why a name cannot be stored so that the list reads it back intact (a line break, 0x1A or a NUL
// byte in it, or a list line of more than 511 characters with this size); null when it can.
const char* nameRefusal(const std::string& name, int64_t size);

struct ListEntry {
    int64_t size = 0;
    std::string name;
};

// Size: the decimal number at the start (as strtol reads it, truncated to 32 bits in the
// one-stream form); name: everything after the first tab, empty without one.
ListEntry parseListLine(const char* line, ListForm form = ListForm::oneStream);

// Outcome of listing one file.
enum class ListResult { listed, skipped, passedOver, overLimit };

// Opens the file `path` (see openMember), measures it and writes "%lld\t%s\r\n" with its size and
// `storedName`; adds the size to runningTotal and keeps what fstat said in `listed`. A file that
// cannot be opened or is not a regular file gets a message on standard error and no line
// (skipped). `archiveFile` itself gets a note and no line (passedOver): as tar does, `lumox a.lmx
// .` stores everything else and is not a failed run for it. In the one-stream form a size or
// total of 2 GB or more writes the error line and returns overLimit; in the segmented form a
// file that would bring the total to maxSegmentedTotal is refused (skipped).
ListResult writeListEntry(FILE* archive, const std::string& path, const std::string& storedName,
                          int64_t& runningTotal, const FileIdentity& archiveFile, ListForm form,
                          struct stat* listed = nullptr);

// The same for an entry already measured (a link's target, a directory's nothing): the form's
// limit, the name's refusal, the line.
ListResult writeMeasuredEntry(FILE* archive, const std::string& path, const std::string& storedName,
                              int64_t size, int64_t& runningTotal, ListForm form);

// The checksum mark and its CR LF, after the last list line.
void writeChecksumMark(FILE* archive);

}  // namespace lumox
