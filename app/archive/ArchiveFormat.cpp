// The archive's text part.
#include "app/archive/ArchiveFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/archive/SegmentedFormat.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/files/RegularFile.h"

namespace lumox {

const char* LineReader::readLine(FILE* in, bool keepUnterminated) {
    int n = 0;
    for (;;) {
        const int c = getc_unlocked(in);
        // The end of the input, 0x1A and the line feed are tested before the length limit, so a
        // byte that would be the 512th is dropped only when it is an ordinary byte.
        if (c == EOF || c == listTerminator) {
            buffer[n] = '\0';
            length = static_cast<std::size_t>(n);
            return (c == EOF && keepUnterminated && n > 0) ? buffer : nullptr;
        }
        if (c == '\n') break;
        if (c == '\r') continue;
        if (n >= maxLineLength) break;
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = '\0';
    length = static_cast<std::size_t>(n);
    return buffer;
}

void writeHeader(FILE* archive, int32_t level) {
    std::fprintf(archive, "%s -%c\r\n", programName, static_cast<char>('0' + level));
}

HeaderLine readHeader(FILE* archive, LineReader& lines) {
    HeaderLine header;
    const char* line = lines.readLine(archive);
    if (line == nullptr) return header;
    if (isSegmentedHeader(line)) {
        header.kind = HeaderLine::Kind::segmented;
    } else if (std::strncmp(line, headerPrefix, headerPrefixLength) == 0) {
        header.kind = HeaderLine::Kind::oneStream;
        header.problem = headerProblem(line);
    } else {
        return header;
    }
    header.level = levelOfHeader(line);
    return header;
}

int32_t levelOfHeader(const char* line) {
    const std::size_t length = std::strlen(line);
    const int last = length > 0 ? static_cast<unsigned char>(line[length - 1]) : 0;
    return (last >= '0' && last <= '9') ? last - '0' : defaultLevel;
}

const char* headerProblem(const char* line) {
    if (std::strlen(line) != static_cast<std::size_t>(headerPrefixLength) + 1)
        return "the header is not \"lumox -\" and a level digit";
    return nullptr;
}

const char* listLineProblem(std::string_view line, int64_t& total) {
    // "%d\t%s": the writer never puts a sign, a space or more digits than a size below 2^31 has.
    constexpr std::size_t maxSizeDigits = 10;
    auto at = [&](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
    int64_t size = 0;
    std::size_t digits = 0;
    for (; at(digits) >= '0' && at(digits) <= '9'; ++digits) {
        if (digits == maxSizeDigits) return "the size is too large";
        size = size * 10 + (at(digits) - '0');
    }
    if (at(digits) == '-') return "the size is negative";
    if (digits == 0) return "the size is not a decimal number";
    if (digits == line.size()) return "the line has no tab";
    if (line[digits] != '\t') return "the size is not a decimal number";
    const std::string_view name = line.substr(digits + 1);
    if (name.empty()) return "the name is empty";
    // A C string would end the name there: restored under a shorter name than the one stored.
    if (name.find('\0') != std::string_view::npos) return "the name holds the byte 0";
    total += size;
    if (total > INT32_MAX) return "the sizes total 2 gigabytes or more";
    return nullptr;
}

const char* nameRefusal(const std::string& name, int32_t size) {
    for (char c : name) {
        if (c == '\r' || c == '\n') return "name holds a line break";
        if (c == listTerminator) return "name holds the byte 0x1A";
        if (c == '\0') return "name holds the byte 0";
    }
    // The list line is the size, a tab and the name; the reader keeps 511 characters of it.
    const int sizeDigits = std::snprintf(nullptr, 0, "%d", size);
    if (static_cast<std::size_t>(sizeDigits) + 1 + name.size() >
        static_cast<std::size_t>(maxLineLength))
        return "name too long for the archive list";
    return nullptr;
}

ListEntry parseListLine(const char* line) {
    ListEntry entry;
    entry.size = static_cast<int32_t>(std::strtol(line, nullptr, 10));
    const char* tab = std::strchr(line, '\t');
    entry.name = tab != nullptr ? tab + 1 : "";
    return entry;
}

ListResult writeListEntry(FILE* archive, const std::string& path, const std::string& storedName,
                          int32_t& runningTotal, const FileIdentity& archiveFile,
                          struct stat* listed) {
    const MemberFile member = openMember(AT_FDCWD, path, archiveFile);
    if (member.status != MemberOpen::opened) {
        reportUnstorableMember(path, member);
        return member.status == MemberOpen::isArchive ? ListResult::passedOver
                                                      : ListResult::skipped;
    }
    close(member.descriptor);
    if (listed != nullptr) *listed = member.info;
    return writeMeasuredEntry(archive, path, storedName, member.info.st_size, runningTotal);
}

ListResult writeMeasuredEntry(FILE* archive, const std::string& path, const std::string& storedName,
                              int64_t size, int32_t& runningTotal) {
    // Sizes and their total must stay below 2^31 bytes: the list and the loop count in 32 bits.
    const int32_t size32 = (size < 0 || size > INT32_MAX) ? -1 : static_cast<int32_t>(size);
    const int64_t total = static_cast<int64_t>(runningTotal) + size32;
    runningTotal = total > INT32_MAX ? -1 : static_cast<int32_t>(total);
    if (size32 < 0 || runningTotal < 0) {
        printError("File sizes must total less than 2 gigabytes\n");
        std::fprintf(archive, "-1\tError: over 2 GB\r\n");
        return ListResult::overLimit;
    }
    if (const char* refusal = nameRefusal(storedName, size32)) {
        runningTotal -= size32;
        printError("lumox: %s: %s, not stored\n", displayName(path).c_str(), refusal);
        return ListResult::skipped;
    }
    std::fprintf(archive, "%d\t%s\r\n", size32, storedName.c_str());
    return ListResult::listed;
}

void writeChecksumMark(FILE* archive) {
    std::fwrite(checksumMarkLine.data(), 1, checksumMarkLine.size(), archive);
    std::fputs("\r\n", archive);
}

}  // namespace lumox
