// The checks before a segmented archive is decoded.
#include "app/archive/SegmentedSurvey.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/archive/ArchiveSurvey.h"
#include "app/archive/ArchiveTrailer.h"

namespace lumox {

namespace {

// Two steps come before decoding. The survey reads the list up to its end mark, then looks for the
// trailer at the end of the archive and ties it to the list by digest; if the trailer is cut off,
// it rebuilds the segment index by walking the frames from the data's start. The selection then
// takes that survey, lays files and segments out as ranges of the same filtered stream, and reads
// the coded bytes of the segments the selected files touch to find damage. Its offsets are only
// meaningful for the survey they were built from.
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
        // The length comes from the archive, so it is compared with what remains instead of being
        // added to the offset, where a huge value could wrap. The loop condition guarantees that
        // the subtraction does not go below zero, and this check keeps `offset` within the data
        // for the next round.
        if (record.codedLength > dataBytes - offset - segmentFrameBytes) break;
        // codedDigest stays 0, as a frame carries no digest: these records can be matched by their
        // lengths only.
        record.frameOffset = offset;
        found.push_back(record);
        offset += segmentFrameBytes + record.codedLength;
        // Only the last segment is shorter than the first: what follows a short one is not a
        // segment.
        if (record.filteredLength != found.front().filteredLength) break;
    }
    return found;
}

}  // namespace

ArchiveSurvey surveySegmentedArchive(FILE* archive, LineReader& lines, int32_t level) {
    ArchiveSurvey survey;
    std::string problem;
    int64_t total = 0;
    // The position just after the last list line read, compared below with where the end mark
    // stands.
    long lineEnd = std::ftell(archive);
    while (const char* line = lines.readLine(archive)) {
        const std::size_t number = firstListLine + survey.entries.size();
        const char* reason = listLineProblem(lines.line(), total, ListForm::segmented);
        // Only the first problem is kept, but reading goes on: a list that runs into the end of
        // the file is reported as incomplete, even if one of its lines was bad.
        if (reason != nullptr && problem.empty()) problem = listLineFailure(number, reason);
        survey.entries.push_back(parseListLine(line, ListForm::segmented));
        lineEnd = std::ftell(archive);
    }
    if (std::feof(archive)) {
        survey.failure = "incomplete";
        return survey;
    }
    survey.dataStart = std::ftell(archive);
    // dataStart - 1 is the offset of the 0x1A. If the last line ends at offset 40, the mark must
    // be at 40 and the data start at 41; a larger value means that bytes of an unfinished line
    // stand between them.
    if (problem.empty() && survey.dataStart - 1 != lineEnd) {
        problem = listLineFailure(firstListLine + survey.entries.size(),
                                  "the line does not end before the list does");
    }
    if (!problem.empty()) {
        survey.failure = problem;
        return survey;
    }
    survey.listedBytes = total;
    struct stat info;
    survey.archiveSize =
        fstat(fileno(archive), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    // Holds unless a valid trailer is found, which moves the end back to the trailer's start.
    survey.dataEnd = survey.archiveSize;
    SegmentedTrailerLookup found = findSegmentedTrailer(
        archive, survey.archiveSize, survey.dataStart, survey.entries.size(), level);
    survey.trailer.state = found.state;
    switch (found.state) {
        case TrailerState::valid: {
            SegmentedTrailer& trailer = found.trailer;
            // The trailer's own digest covers only the trailer; this one shows that it belongs to
            // the list just read.
            if (textPartDigest(archive, survey.dataStart) != trailer.listDigest) {
                survey.failure = "damaged: its list does not match its checksum";
                return survey;
            }
            survey.dataEnd = found.start;
            survey.trailer.start = found.start;
            survey.trailer.trailer.files = std::move(trailer.files);
            survey.trailer.trailer.listDigest = trailer.listDigest;
            survey.trailer.trailer.dictionaryDigest = trailer.dictionaryDigest;
            survey.segments = std::move(trailer.segments);
            survey.filteredLengths = std::move(trailer.filteredLengths);
            return survey;
        }
        case TrailerState::absent:
        case TrailerState::cutOff:
            // Every segment the frames show whole is whole: what lies in them can be restored.
            survey.failure = "incomplete: its checksums are cut off";
            survey.restoreUnchecked = true;
            survey.segments =
                segmentsFromFrames(archive, survey.dataStart, survey.archiveSize, level);
            return survey;
        case TrailerState::damaged:
            survey.failure = std::string("damaged: ") + found.problem;
            return survey;
    }
    return survey;
}

std::pair<std::size_t, std::size_t> SegmentSelection::segmentsOf(std::size_t index) const {
    // A file holds at least its FileType byte, so its range is never empty.
    const auto holding = [this](uint64_t offset) {
        // The final entry is the end of the data, not a segment, so the search leaves it out. With
        // starts 0, 8, 16 and end 19, offset 8 finds 16 as the first start above it and gives
        // segment 1; offset 18 finds none and gives segment 2.
        const auto after = std::upper_bound(segmentStarts.begin(), segmentStarts.end() - 1, offset);
        return static_cast<std::size_t>(after - segmentStarts.begin()) - 1;
    };
    // The end is exclusive: a file covering 4 to 8 has its last byte at 7 and so does not reach
    // into the segment starting at 8.
    return {holding(fileStarts[index]), holding(fileStarts[index + 1] - 1)};
}

bool SegmentSelection::inDamagedSegment(std::size_t index) const {
    const auto [first, last] = segmentsOf(index);
    // The flags are set only for segments that selectSegments has checked, so false for a file
    // that was not selected does not mean that its segments are whole.
    for (std::size_t k = first; k <= last; ++k)
        if (damaged[k]) return true;
    return false;
}

SegmentSelection selectSegments(FILE* archive, const ArchiveSurvey& survey,
                                const std::vector<bool>& selected) {
    SegmentSelection selection;
    const std::size_t count = survey.segments.size();
    selection.wanted.assign(count, false);
    selection.damaged.assign(count, false);
    selection.segmentStarts.push_back(0);
    for (const SegmentRecord& segment : survey.segments)
        selection.segmentStarts.push_back(selection.segmentStarts.back() + segment.filteredLength);
    const auto want = [&selection, &survey](std::size_t k) {
        // Neighbouring files can share a segment, which must be added to the totals once.
        if (selection.wanted[k]) return;
        selection.wanted[k] = true;
        selection.wantedBytes += survey.segments[k].filteredLength;
        selection.wantedCount += 1;
    };
    if (survey.trailer.state != TrailerState::valid) {
        // Without the files' lengths no file can be placed in a segment, so `selected` has no
        // effect here.
        for (std::size_t k = 0; k < count; ++k) want(k);
        return selection;
    }
    // The trailer was checked: the files' lengths add up to the segments'.
    selection.fileStarts.push_back(0);
    for (const uint64_t length : survey.filteredLengths)
        selection.fileStarts.push_back(selection.fileStarts.back() + length);
    // Keeps a segment shared by several selected files from being read and digested again for
    // each.
    std::vector<bool> checked(count, false);
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
        if (!selected[i]) continue;
        const auto [first, last] = selection.segmentsOf(i);
        for (std::size_t k = first; k <= last; ++k) {
            if (checked[k]) continue;
            checked[k] = true;
            const SegmentRecord& record = survey.segments[k];
            const int64_t at = survey.dataStart + static_cast<int64_t>(record.frameOffset);
            const std::string frame = readArchiveBytes(archive, at, segmentFrameBytes);
            const std::string coded =
                readArchiveBytes(archive, at + static_cast<int64_t>(segmentFrameBytes),
                                 static_cast<std::size_t>(record.codedLength));
            selection.damaged[k] = !segmentBytesMatch(record, frame, coded, true);
        }
    }
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
        // One damaged segment rules out the whole file, but not its neighbours. If file A lies in
        // segment 0 and file B spans 0 and a damaged 1, segment 0 is wanted for A; with only B
        // selected, nothing is.
        if (!selected[i] || selection.inDamagedSegment(i)) continue;
        const auto [first, last] = selection.segmentsOf(i);
        for (std::size_t k = first; k <= last; ++k) want(k);
    }
    return selection;
}

}  // namespace lumox
