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

const char* listLineProblem(std::string_view line, int64_t& total, ListForm form) {
    // The writer never puts a sign, a space or more digits than the form's largest size has.
    const bool segmented = form == ListForm::segmented;
    const std::size_t maxSizeDigits = segmented ? 16 : 10;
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
    if (segmented) {
        if (size >= maxSegmentedTotal - total) return "the sizes total 1 pebibyte or more";
        total += size;
        return nullptr;
    }
    total += size;
    if (total > INT32_MAX) return "the sizes total 2 gigabytes or more";
    return nullptr;
}

const char* nameRefusal(const std::string& name, int64_t size) {
    for (char c : name) {
        if (c == '\r' || c == '\n') return "name holds a line break";
        if (c == listTerminator) return "name holds the byte 0x1A";
        if (c == '\0') return "name holds the byte 0";
    }
    // The list line is the size, a tab and the name; the reader keeps 511 characters of it.
    const int sizeDigits = std::snprintf(nullptr, 0, "%lld", static_cast<long long>(size));
    if (static_cast<std::size_t>(sizeDigits) + 1 + name.size() >
        static_cast<std::size_t>(maxLineLength))
        return "name too long for the archive list";
    return nullptr;
}

ListEntry parseListLine(const char* line, ListForm form) {
    ListEntry entry;
    const long long size = std::strtoll(line, nullptr, 10);
    entry.size = form == ListForm::segmented ? size : static_cast<int32_t>(size);
    const char* tab = std::strchr(line, '\t');
    entry.name = tab != nullptr ? tab + 1 : "";
    return entry;
}

ListResult writeListEntry(FILE* archive, const std::string& path, const std::string& storedName,
                          int64_t& runningTotal, const FileIdentity& archiveFile, ListForm form,
                          struct stat* listed) {
    const MemberFile member = openMember(AT_FDCWD, path, archiveFile);
    if (member.status != MemberOpen::opened) {
        reportUnstorableMember(path, member);
        return member.status == MemberOpen::isArchive ? ListResult::passedOver
                                                      : ListResult::skipped;
    }
    close(member.descriptor);
    if (listed != nullptr) *listed = member.info;
    return writeMeasuredEntry(archive, path, storedName, member.info.st_size, runningTotal, form);
}

ListResult writeMeasuredEntry(FILE* archive, const std::string& path, const std::string& storedName,
                              int64_t size, int64_t& runningTotal, ListForm form) {
    if (form == ListForm::oneStream && (size > INT32_MAX || runningTotal + size > INT32_MAX)) {
        // The format's readers count sizes in 32 bits.
        printError("File sizes must total less than 2 gigabytes\n");
        printError("lumox: -T writes the segmented form of archive, which has no such limit\n");
        std::fprintf(archive, "-1\tError: over 2 GB\r\n");
        return ListResult::overLimit;
    }
    const char* refusal = nameRefusal(storedName, size);
    if (refusal == nullptr && size >= maxSegmentedTotal - runningTotal)
        refusal = "the sizes would total 1 pebibyte or more";
    if (refusal != nullptr) {
        printError("lumox: %s: %s, not stored\n", displayName(path).c_str(), refusal);
        return ListResult::skipped;
    }
    runningTotal += size;
    std::fprintf(archive, "%lld\t%s\r\n", static_cast<long long>(size), storedName.c_str());
    return ListResult::listed;
}

void writeChecksumMark(FILE* archive) {
    std::fwrite(checksumMarkLine.data(), 1, checksumMarkLine.size(), archive);
    std::fputs("\r\n", archive);
}

}  // namespace lumox
