// The checks before decoding.
#include "app/archive/ArchiveSurvey.h"

#include <sys/stat.h>

#include "coding/ContentDigest.h"
#include "coding/FileDecoder.h"
#include "coding/FileType.h"
#include "model/LevelTable.h"
#include "text/WrtFormat.h"

namespace lumox {

namespace {

// Header line, then one line per file.
constexpr int firstListLine = 2;

struct StoredWalk {
    enum { ended, overrun, lost } result = ended;
    int64_t end = 0;  // ended: where the last file's data end
};

// At level 0 the data of each file are its FileType byte and either its bytes or a text stream
// that starts with its own length: the end of the data is known before decoding, and a list
// that claims more than the archive holds is found here. Reads 1 or 5 bytes per file.
StoredWalk walkStoredData(FILE* archive, int64_t dataStart, int64_t archiveSize,
                          const std::vector<int64_t>& sizes) {
    StoredWalk walk;
    int64_t at = dataStart;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string head = readArchiveBytes(archive, at, 5);
        int64_t length = sizes[i];
        const int fileType = head.empty() ? -1 : static_cast<uint8_t>(head[0]);
        if (isTextType(fileType)) {
            if (head.size() < 5) {
                length = archiveSize;  // cannot fit
            } else {
                uint8_t lengthBytes[4];
                for (std::size_t k = 0; k < 4; ++k)
                    lengthBytes[k] = static_cast<uint8_t>(head[1 + k]);
                const uint32_t streamLength = FileDecoder::streamLengthOf(lengthBytes);
                if (!FileDecoder::streamLengthFits(streamLength, sizes[i])) {
                    walk.result = StoredWalk::lost;  // the decoder reports the file as damaged
                    return walk;
                }
                length = streamLength;
            }
        }
        at += 1 + length;
        if (head.empty() || at > archiveSize) {
            walk.result = StoredWalk::overrun;
            return walk;
        }
    }
    walk.end = at;
    return walk;
}

constexpr const char* checksumsCutOff = "incomplete: its checksums are cut off";

std::string listLineFailure(int line, const char* reason) {
    return "damaged: list line " + std::to_string(line) + ": " + reason;
}

}  // namespace

uint64_t textPartDigest(FILE* archive, int64_t dataStart) {
    const std::string text = readArchiveBytes(archive, 0, static_cast<std::size_t>(dataStart));
    return ContentDigest::of(text.data(), text.size());
}

ArchiveSurvey surveyArchive(FILE* archive, LineReader& lines, int32_t level) {
    ArchiveSurvey survey;
    std::vector<int64_t> sizes;  // of the entries, for the stored data's walk
    std::string problem;
    int64_t total = 0;
    long lineEnd = std::ftell(archive);
    int lineNumber = firstListLine;
    while (const char* line = lines.readLine(archive)) {
        if (survey.checksumsMarked) {
            // The writer puts the mark last.
            if (problem.empty())
                problem = listLineFailure(lineNumber, "it follows the checksum mark");
        } else if (lines.line() == checksumMarkLine) {
            survey.checksumsMarked = true;
        } else {
            const char* reason = listLineProblem(lines.line(), total);
            if (reason != nullptr && problem.empty()) problem = listLineFailure(lineNumber, reason);
            survey.entries.push_back(parseListLine(line));
            sizes.push_back(survey.entries.back().size);
        }
        lineNumber += 1;
        lineEnd = std::ftell(archive);
    }
    if (std::feof(archive)) {
        survey.failure = "incomplete";
        return survey;
    }
    survey.dataStart = std::ftell(archive);
    if (problem.empty() && survey.dataStart - 1 != lineEnd)
        problem = listLineFailure(lineNumber, "the line does not end before the list does");
    if (!problem.empty()) {
        survey.failure = problem;
        return survey;
    }
    struct stat info;
    const int64_t archiveSize =
        fstat(fileno(archive), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    survey.archiveSize = archiveSize;
    survey.listedBytes = total;

    StoredWalk walk;
    const bool stored = storesPlainly(level);
    if (stored) walk = walkStoredData(archive, survey.dataStart, archiveSize, sizes);
    TrailerLookup& trailer = survey.trailer;
    if (stored && walk.result == StoredWalk::ended) {
        trailer = findStoredTrailer(archive, archiveSize, walk.end, sizes.size());
    }
    if (!stored || trailer.state == TrailerState::damaged || walk.result != StoredWalk::ended) {
        // Levels 1 to 9 find the end of the coded data only by decoding them; at level 0 an
        // intact trailer outweighs a walk that went astray on damaged data.
        const TrailerLookup fromEnd =
            findCodedTrailer(archive, archiveSize, survey.dataStart, sizes.size());
        if (!stored || fromEnd.state == TrailerState::valid) trailer = fromEnd;
    }
    // A stored archive whose data end before its list says, with no trailer after them, was cut
    // off (a killed or failed create, a partial copy): its whole files are restored and the
    // decoding reports the one it ends in, as at the other levels. With a trailer the list's own
    // digest decides.
    survey.dataEnd = archiveSize;
    switch (trailer.state) {
        case TrailerState::cutOff:
            survey.failure = checksumsCutOff;
            survey.restoreUnchecked = true;
            survey.dataEnd = trailer.start;
            return survey;
        case TrailerState::damaged:
            survey.failure = "damaged: its checksums are damaged";
            return survey;
        case TrailerState::valid:
            if (textPartDigest(archive, survey.dataStart) != trailer.trailer.listDigest) {
                survey.failure = "damaged: its list does not match its checksum";
                return survey;
            }
            survey.dataEnd = trailer.start;
            return survey;
        case TrailerState::absent:
            break;
    }
    if (survey.checksumsMarked) {
        // Written with a trailer and now without one: cut off at or before the trailer's start.
        // At level 0 a walk that ended at the file's end found the data whole; otherwise where
        // they end is not known, and a file whose last bits were read past the end of what is
        // left may be wrong.
        survey.failure = checksumsCutOff;
        survey.restoreUnchecked = true;
        survey.dataEndKnown = stored && walk.result == StoredWalk::ended;
    }
    return survey;
}

}  // namespace lumox
