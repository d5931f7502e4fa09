// Listing an archive.
#include "app/archive/ArchiveListing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"
#include "app/archive/MemberSelection.h"
#include "app/archive/SegmentedSurvey.h"
#include "app/cli/Console.h"
#include "app/cli/DisplayName.h"
#include "app/cli/Fatal.h"
#include "app/files/FileHandle.h"
#include "app/files/RegularFile.h"

namespace lumox {

namespace {

// "-rwxr-xr-x": the kind (from the record's flags) and the permission bits, as ls shows them.
std::string modeText(const FileRecord& record) {
    const uint32_t mode = record.mode;
    std::string text = (record.flags & fileIsSymbolicLink) != 0 ? "l"
                       : (record.flags & fileIsDirectory) != 0  ? "d"
                                                                : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
    return text;
}

// "YYYY-MM-DD HH:MM:SS" in local time, as ls and tar show it.
std::string timeText(int64_t nanoseconds) {
    const int64_t second = 1000000000;
    const time_t seconds = static_cast<time_t>(
        nanoseconds >= 0 ? nanoseconds / second : -((-nanoseconds - 1) / second) - 1);
    struct tm local;
    char text[32] = "unknown time";
    if (localtime_r(&seconds, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void printRecord(const FileRecord& record) {
    printOut("%s  %s ", modeText(record).c_str(), timeText(record.modifiedNanoseconds).c_str());
}

// A segmented archive's list, with the modes and times of its trailer.
// Reports each name that selects nothing; false when there is one.
bool everyNameSelects(const MemberSelection& selection) {
    const std::vector<std::string> unmatched = selection.unmatched();
    for (const std::string& name : unmatched)
        printError("lumox: %s: not found in the archive\n", displayName(name).c_str());
    return unmatched.empty();
}

int listSegmented(FILE* archive, LineReader& lines, const char* header,
                  const std::string& archiveName, int64_t archiveSize, MemberSelection& selection) {
    const SegmentedSurvey survey = surveySegmentedArchive(archive, lines, levelOfHeader(header));
    if (!survey.failure.empty())
        fatal("Archive %s is %s\n", displayName(archiveName).c_str(), survey.failure.c_str());
    const std::vector<FileRecord>& records = survey.trailer.trailer.files;
    for (const auto& entry : survey.entries) selection.selects(entry.name);
    if (!everyNameSelects(selection)) return exitFailure;
    int64_t total = 0;
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
        if (!selection.selects(survey.entries[i].name)) continue;
        printRecord(records[i]);
        printOut("%10lld  %s\n", static_cast<long long>(survey.entries[i].size),
                 displayName(survey.entries[i].name).c_str());
        total += survey.entries[i].size;
    }
    const std::size_t files = survey.entries.size();
    printOut("%lld bytes in %zu file%s, archive %lld bytes, %zu segment%s\n",
             static_cast<long long>(total), files, files == 1 ? "" : "s",
             static_cast<long long>(archiveSize), survey.segments.size(),
             survey.segments.size() == 1 ? "" : "s");
    return 0;
}

}  // namespace

int listArchive(const std::string& archiveName, const std::vector<std::string>& names) {
    // Never blocks on a FIFO that has the archive's name.
    const RegularFile file = openRegularFile(AT_FDCWD, archiveName);
    if (file.status == RegularOpen::notRegular)
        fatal("lumox: %s: the archive must be a regular, seekable file\n",
              displayName(archiveName).c_str());
    if (file.status == RegularOpen::failed) fatalSystemError(archiveName, file.error);
    FILE* stream = fdopen(file.descriptor, "rb");
    if (stream == nullptr) {
        close(file.descriptor);
        fatalSystemError(archiveName);
    }
    return listArchive(archiveName, stream, names);
}

int listArchive(const std::string& archiveName, FILE* opened,
                const std::vector<std::string>& names) {
    MemberSelection selection(names);
    FileHandle archive(opened);
    struct stat info = {};
    if (fstat(fileno(opened), &info) != 0) fatalSystemError(archiveName);
    LineReader lines;
    const char* header = lines.readLine(archive.get());
    if (header != nullptr && isSegmentedHeader(header))
        return listSegmented(archive.get(), lines, header, archiveName, info.st_size, selection);
    if (header == nullptr || std::strncmp(header, headerPrefix, headerPrefixLength) != 0)
        fatal("%s: not a lumox file\n", displayName(archiveName).c_str());
    const long listStart = std::ftell(archive.get());
    // The same checks as before extracting, none of which decodes anything.
    const ArchiveSurvey survey = surveyArchive(archive.get(), lines, levelOfHeader(header));
    if (!survey.failure.empty())
        fatal("%sArchive %s is %s\n", messagePrefix(survey.failure),
              displayName(archiveName).c_str(), survey.failure.c_str());
    const bool withRecords = survey.trailer.state == TrailerState::valid;
    const std::vector<FileRecord>& records = survey.trailer.trailer.files;

    std::fseek(archive.get(), listStart, SEEK_SET);
    for (std::size_t i = 0; i < survey.fileCount; ++i) {
        const char* line = lines.readLine(archive.get());
        if (line == nullptr) break;
        selection.selects(parseListLine(line).name);
    }
    if (!everyNameSelects(selection)) return exitFailure;
    std::fseek(archive.get(), listStart, SEEK_SET);
    int64_t total = 0;
    std::size_t files = 0;
    std::size_t index = 0;
    while (const char* line = lines.readLine(archive.get())) {
        const ListEntry entry = parseListLine(line);
        if (entry.size < 0 || index >= survey.fileCount) break;
        const std::size_t record = index++;
        if (!selection.selects(entry.name)) continue;
        if (withRecords && record < records.size()) printRecord(records[record]);
        printOut("%10d  %s\n", entry.size, displayName(entry.name).c_str());
        total += entry.size;
        ++files;
    }
    printOut("%lld bytes in %zu file%s, archive %lld bytes%s\n", static_cast<long long>(total),
             files, files == 1 ? "" : "s", static_cast<long long>(info.st_size),
             withRecords ? "" : ", no checksums");
    return 0;
}

}  // namespace lumox
