// Writing and reading the parts of a segmented archive that are not coded data.
#include "app/archive/SegmentedFormat.h"

#include <cstring>

#include "app/archive/ArchiveFormat.h"
#include "app/archive/LittleEndian.h"
#include "coding/ContentDigest.h"

namespace lumox {

namespace {

constexpr char segmentedMagic[4] = {'L', 'X', 'S', 'G'};
constexpr char segmentedClosingMagic[4] = {'G', 'S', 'X', 'L'};
constexpr uint8_t segmentedTrailerVersion = 1;
// The version byte counts as part of the signature, so a trailer with another version fails the
// signature comparison.
constexpr std::size_t signatureBytes = sizeof segmentedMagic + 1;
// Digest, mode, modification time, flags and filtered length, 29 bytes. The sum must agree with
// the widths that readRecords and encodeSegmentedTrailer use.
constexpr std::size_t fileRecordBytes = 8 + 4 + 8 + 1 + 8;
constexpr std::size_t segmentRecordBytes = 8 * 4;
// The trailer's length, the closing magic and the digest, 20 bytes, which makes fixedBytes 57.
constexpr std::size_t footerBytes = 8 + sizeof segmentedClosingMagic + 8;
// Signature, the two counts, the two digests and the footer.
constexpr std::size_t fixedBytes = signatureBytes + 8 + 8 + 8 + 8 + footerBytes;

std::string signature() {
    std::string s(segmentedMagic, sizeof segmentedMagic);
    s.push_back(static_cast<char>(segmentedTrailerVersion));
    return s;
}

// The trailer's records, read from `bytes` (whose length and digest have been checked): false
// when the counts do not fill it exactly.
bool readRecords(const std::string& bytes, SegmentedTrailer& out) {
    std::size_t at = signatureBytes;
    const uint64_t fileCount = getLittleEndian(bytes, at, 8);
    // Every count is bounded by the bytes that hold its records before anything is allocated.
    if (fileCount > (bytes.size() - fixedBytes) / fileRecordBytes) return false;
    out.files.resize(fileCount);
    out.filteredLengths.resize(fileCount);
    for (std::size_t i = 0; i < fileCount; ++i) {
        FileRecord& file = out.files[i];
        file.digest = getLittleEndian(bytes, at, 8);
        file.mode = static_cast<uint32_t>(getLittleEndian(bytes, at, 4));
        file.modifiedNanoseconds = static_cast<int64_t>(getLittleEndian(bytes, at, 8));
        file.flags = static_cast<uint8_t>(getLittleEndian(bytes, at, 1));
        out.filteredLengths[i] = getLittleEndian(bytes, at, 8);
    }
    const uint64_t segmentCount = getLittleEndian(bytes, at, 8);
    // The check on fileCount keeps this from going below zero. With 2 files and 1 segment the
    // trailer has 57 + 58 + 32 = 147 bytes, and 147 - 57 - 58 leaves 32, exactly one segment
    // record.
    const std::size_t recordRoom = bytes.size() - fixedBytes - fileCount * fileRecordBytes;
    // The division comes first so that the product after it cannot wrap; the records must then
    // fill the room to the byte.
    if (segmentCount > recordRoom / segmentRecordBytes ||
        segmentCount * segmentRecordBytes != recordRoom)
        return false;
    out.segments.resize(segmentCount);
    for (SegmentRecord& segment : out.segments) {
        segment.frameOffset = getLittleEndian(bytes, at, 8);
        segment.codedLength = getLittleEndian(bytes, at, 8);
        segment.filteredLength = getLittleEndian(bytes, at, 8);
        segment.codedDigest = getLittleEndian(bytes, at, 8);
    }
    out.listDigest = getLittleEndian(bytes, at, 8);
    out.dictionaryDigest = getLittleEndian(bytes, at, 8);
    return true;
}

// Why the segment index does not describe the data between `dataStart` and `dataEnd`, null when
// it does.
const char* indexProblem(const SegmentedTrailer& t, uint64_t dataBytes, int32_t level) {
    // Writers cut at the level's segment size (a test's writer at a smaller one): every segment
    // but the last holds as many bytes as the first, and none more than the level's size.
    const uint64_t fullSegment = t.segments.empty() ? 0 : t.segments[0].filteredLength;
    // The first segment sets the size for the others, so only it needs holding against the level's
    // limit.
    if (fullSegment > segmentBytes(level)) return "a segment's length is not the level's";
    uint64_t expectedOffset = 0;
    uint64_t filtered = 0;
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
        const SegmentRecord& s = t.segments[i];
        const bool last = i + 1 == t.segments.size();
        // Offsets count from the start of the data, and each frame must begin where the coded
        // bytes before it end, so gaps and overlaps are both refused.
        if (s.frameOffset != expectedOffset) return "the segments do not follow one another";
        // With a first segment of 100, lengths 100, 100, 40 pass, while 100, 40, 100 fail at the
        // second.
        if (s.filteredLength == 0 || s.filteredLength > fullSegment ||
            (!last && s.filteredLength != fullSegment))
            return "a segment's length is not the level's";
        if (s.codedLength > maxCodedBytes(s.filteredLength))
            return "a segment's coded length is too large";
        // Bounded above, so neither sum can wrap.
        expectedOffset += segmentFrameBytes + s.codedLength;
        if (expectedOffset > dataBytes) return "the segments run past the data";
        filtered += s.filteredLength;
    }
    // An archive with no segments passes only when it has no data either.
    if (expectedOffset != dataBytes) return "the segments do not fill the data";
    // Only the totals are compared, as a file may run across segments: files of 150 and 90 fit
    // segments of 100, 100 and 40. Checking the sum after every addition keeps it from wrapping.
    uint64_t fileBytes = 0;
    for (const uint64_t length : t.filteredLengths) {
        // Each file holds at least its FileType byte; a length beyond all the data is damage.
        if (length == 0 || length > filtered) return "a file's filtered length is wrong";
        fileBytes += length;
        if (fileBytes > filtered) return "the files do not fill the segments";
    }
    if (fileBytes != filtered) return "the files do not fill the segments";
    return nullptr;
}

}  // namespace

// The level must be a single digit, 0 to 9, for the character arithmetic to hold and for
// isSegmentedHeader to accept the line.
std::string segmentedHeaderLine(int32_t level) {
    return std::string(segmentedHeaderPrefix) + static_cast<char>('0' + level) + "\r\n";
}

// Looks at the prefix alone, so a line whose level is malformed still counts here;
// isSegmentedHeader is the strict test.
bool beginsSegmentedHeader(const char* line) {
    return std::strncmp(line, segmentedHeaderPrefix, segmentedHeaderPrefixLength) == 0;
}

// The line must come without its line ending, since exactly one digit may follow the prefix.
bool isSegmentedHeader(const char* line) {
    return beginsSegmentedHeader(line) &&
           std::strlen(line) == static_cast<std::size_t>(segmentedHeaderPrefixLength) + 1 &&
           line[segmentedHeaderPrefixLength] >= '0' && line[segmentedHeaderPrefixLength] <= '9';
}

std::string encodeSegmentFrame(uint64_t codedLength, uint64_t filteredLength) {
    std::string out;
    putLittleEndian(out, codedLength, 8);
    putLittleEndian(out, filteredLength, 8);
    return out;
}

// Encoding the record's lengths again and comparing whole frames checks both lengths at once. The
// digest, the costly part, is computed last and only when the record's digest is known.
bool segmentBytesMatch(const SegmentRecord& record, const std::string& frame,
                       const std::string& coded, bool digestKnown) {
    return frame == encodeSegmentFrame(record.codedLength, record.filteredLength) &&
           coded.size() == record.codedLength &&
           (!digestKnown || ContentDigest::of(coded.data(), coded.size()) == record.codedDigest);
}

// Checks a frame on its own, without the index: the lengths need only be possible for the level. A
// frame of the wrong size leaves both outputs untouched; one refused for its lengths has already
// set them.
bool decodeSegmentFrame(const std::string& frame, int32_t level, uint64_t& codedLength,
                        uint64_t& filteredLength) {
    if (frame.size() != segmentFrameBytes) return false;
    std::size_t at = 0;
    codedLength = getLittleEndian(frame, at, 8);
    filteredLength = getLittleEndian(frame, at, 8);
    return filteredLength > 0 && filteredLength <= segmentBytes(level) &&
           codedLength <= maxCodedBytes(filteredLength);
}

std::string encodeSegmentedTrailer(const SegmentedTrailer& t) {
    std::string out = signature();
    out.reserve(fixedBytes + fileRecordBytes * t.files.size() +
                segmentRecordBytes * t.segments.size());
    putLittleEndian(out, t.files.size(), 8);
    for (std::size_t i = 0; i < t.files.size(); ++i) {
        const FileRecord& file = t.files[i];
        putLittleEndian(out, file.digest, 8);
        putLittleEndian(out, file.mode, 4);
        putLittleEndian(out, static_cast<uint64_t>(file.modifiedNanoseconds), 8);
        putLittleEndian(out, file.flags, 1);
        // A file without a filtered length is written with 0, which indexProblem refuses on
        // reading.
        putLittleEndian(out, i < t.filteredLengths.size() ? t.filteredLengths[i] : 0, 8);
    }
    putLittleEndian(out, t.segments.size(), 8);
    for (const SegmentRecord& segment : t.segments) {
        putLittleEndian(out, segment.frameOffset, 8);
        putLittleEndian(out, segment.codedLength, 8);
        putLittleEndian(out, segment.filteredLength, 8);
        putLittleEndian(out, segment.codedDigest, 8);
    }
    putLittleEndian(out, t.listDigest, 8);
    putLittleEndian(out, t.dictionaryDigest, 8);
    // The footer is not in `out` yet, so its 20 bytes are added: 127 bytes so far give a length of
    // 147, which counts this field, the closing magic and the digest.
    putLittleEndian(out, out.size() + footerBytes, 8);
    out.append(segmentedClosingMagic, sizeof segmentedClosingMagic);
    // Covers everything before it, the length and closing magic included, so it must be appended
    // last.
    putLittleEndian(out, ContentDigest::of(out.data(), out.size()), 8);
    return out;
}

// Works backwards from the end of the archive: the footer gives the length, the length gives the
// start, and the contents are believed only after the signature and digest match. Without a
// footer, `start` stays at the archive's end and the state at its default.
SegmentedTrailerLookup findSegmentedTrailer(FILE* archive, int64_t archiveSize, int64_t dataStart,
                                            uint64_t fileCount, int32_t level) {
    SegmentedTrailerLookup found;
    found.start = archiveSize;
    const int64_t room = archiveSize - dataStart;
    // Also keeps the footer's offset from falling before the data.
    if (room < static_cast<int64_t>(fixedBytes)) return found;
    const std::string footer = readArchiveBytes(archive, archiveSize - footerBytes, footerBytes);
    if (footer.size() != footerBytes ||
        footer.compare(8, sizeof segmentedClosingMagic, segmentedClosingMagic,
                       sizeof segmentedClosingMagic) != 0)
        return found;  // no trailer at the end: the archive was cut off
    std::size_t at = 0;
    const uint64_t length = getLittleEndian(footer, at, 8);
    // From the closing magic on, a trailer is taken to be there, so the result is damaged until
    // every check has passed; the early returns below rely on this.
    found.state = TrailerState::damaged;
    found.problem = "its trailer does not hold together";
    // The length is checked against the bytes there before they are read.
    if (length < fixedBytes || length > static_cast<uint64_t>(room)) return found;
    // Kept even when a later check fails, so a damaged result may carry the start that the footer
    // claims.
    found.start = archiveSize - static_cast<int64_t>(length);
    const std::string bytes =
        readArchiveBytes(archive, found.start, static_cast<std::size_t>(length));
    if (bytes.size() != length || bytes.compare(0, signatureBytes, signature()) != 0) return found;
    at = bytes.size() - 8;
    if (getLittleEndian(bytes, at, 8) != ContentDigest::of(bytes.data(), bytes.size() - 8))
        return found;
    if (!readRecords(bytes, found.trailer)) return found;
    // The digest shows only that the trailer agrees with itself; the count ties it to the list
    // that was read.
    if (found.trailer.files.size() != fileCount) {
        found.problem = "its trailer is for another list";
        return found;
    }
    // Not negative, because the length was held to `room` above.
    const uint64_t dataBytes = static_cast<uint64_t>(found.start - dataStart);
    if (const char* problem = indexProblem(found.trailer, dataBytes, level)) {
        found.problem = problem;
        return found;
    }
    found.state = TrailerState::valid;
    found.problem = "";
    return found;
}

}  // namespace lumox
