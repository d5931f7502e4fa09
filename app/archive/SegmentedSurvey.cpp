// The checks before a segmented archive is decoded.
#include "app/archive/SegmentedSurvey.h"

#include <sys/stat.h>

#include <cstring>

#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"

namespace lumox {

namespace {

constexpr int firstListLine = 2;  // after the header line

std::string listLineFailure(std::size_t line, const char* reason) {
    return "damaged: list line " + std::to_string(line) + ": " + reason;
}

// The whole segments an archive without its trailer still holds, from their frames: each frame's
// lengths must be a segment's of the level and its coded bytes must be there.
std::vector<SegmentRecord> segmentsFromFrames(FILE* archive, int64_t dataStart, int64_t archiveSize,
                                              int32_t level) {
    std::vector<SegmentRecord> found;
    uint64_t offset = 0;
    const uint64_t dataBytes = static_cast<uint64_t>(archiveSize - dataStart);
    while (dataBytes - offset >= segmentFrameBytes) {
        SegmentRecord record;
        const std::string frame =
            readArchiveBytes(archive, dataStart + static_cast<int64_t>(offset), segmentFrameBytes);
        if (!decodeSegmentFrame(frame, level, record.codedLength, record.filteredLength)) break;
        if (record.codedLength > dataBytes - offset - segmentFrameBytes) break;
        record.frameOffset = offset;
        found.push_back(record);
        offset += segmentFrameBytes + record.codedLength;
        // Only the last segment is short: the segments after a short one are not segments.
        if (record.filteredLength != segmentBytes(level)) break;
    }
    return found;
}

}  // namespace

SegmentedSurvey surveySegmentedArchive(FILE* archive, LineReader& lines, int32_t level) {
    SegmentedSurvey survey;
    std::string problem;
    int64_t total = 0;
    long lineEnd = std::ftell(archive);
    while (const char* line = lines.readLine(archive)) {
        const std::size_t number = firstListLine + survey.entries.size();
        SegmentedEntry entry;
        const char* reason = segmentedListLineProblem(line, total, entry.size);
        if (reason != nullptr) {
            if (problem.empty()) problem = listLineFailure(number, reason);
        } else {
            entry.name = std::strchr(line, '\t') + 1;
        }
        survey.entries.push_back(std::move(entry));
        lineEnd = std::ftell(archive);
    }
    if (std::feof(archive)) {
        survey.failure = "incomplete";
        return survey;
    }
    survey.dataStart = std::ftell(archive);
    if (problem.empty() && survey.dataStart - 1 != lineEnd) {
        problem = listLineFailure(firstListLine + survey.entries.size(),
                                  "the line does not end before the list does");
    }
    if (!problem.empty()) {
        survey.failure = problem;
        return survey;
    }
    struct stat info;
    survey.archiveSize =
        fstat(fileno(archive), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    survey.trailer = findSegmentedTrailer(archive, survey.archiveSize, survey.dataStart,
                                          survey.entries.size(), level);
    switch (survey.trailer.state) {
        case TrailerState::valid:
            if (textPartDigest(archive, survey.dataStart) != survey.trailer.trailer.listDigest) {
                survey.failure = "damaged: its list does not match its checksum";
                return survey;
            }
            survey.segments = survey.trailer.trailer.segments;
            return survey;
        case TrailerState::absent:
        case TrailerState::cutOff:
            survey.failure = "incomplete";
            survey.cutOff = true;
            survey.segments =
                segmentsFromFrames(archive, survey.dataStart, survey.archiveSize, level);
            return survey;
        case TrailerState::damaged:
            survey.failure = std::string("damaged: ") + survey.trailer.problem;
            return survey;
    }
    return survey;
}

}  // namespace lumox
