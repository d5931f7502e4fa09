// Writing, reading and finding the checksum trailer.
#include "app/archive/ArchiveTrailer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/archive/LittleEndian.h"
#include "coding/ContentDigest.h"

namespace lumox {

namespace {

// Eight bytes: three of 0xFF, the four of the magic and the version. Both the writer and the
// checks build on this one string, so they cannot disagree about how a trailer opens.
std::string signature() {
    std::string s(trailerLeadLength, static_cast<char>(trailerLeadByte));
    s.append(trailerMagic, sizeof trailerMagic);
    s.push_back(static_cast<char>(trailerVersion));
    return s;
}

// Whether the last bytes of `tail`, from `at` on, are the beginning of a trailer (or hold its
// whole signature).
bool beginsTrailer(const std::string& tail, std::size_t at) {
    // Compares only as many bytes as are left, so a cut signature still matches: a tail ending in
    // 0xFF 0xFF matches with n = 2. `at` must not exceed the tail's size, or the subtraction wraps
    // around.
    const std::string lead = signature();
    const std::size_t n = std::min(lead.size(), tail.size() - at);
    return tail.compare(at, n, lead, 0, n) == 0;
}

}  // namespace

std::string encodeTrailer(const ArchiveTrailer& trailer) {
    std::string out = signature();
    out.reserve(trailerLength(trailer.files.size()));
    putLittleEndian(out, trailer.files.size(), 4);
    for (const FileRecord& file : trailer.files) {
        putLittleEndian(out, file.digest, 8);
        putLittleEndian(out, file.mode, 4);
        // The cast keeps the bit pattern, so a time before 1970 comes back negative when
        // decodeTrailer casts it back.
        putLittleEndian(out, static_cast<uint64_t>(file.modifiedNanoseconds), 8);
        putLittleEndian(out, file.flags, 1);
    }
    putLittleEndian(out, trailer.listDigest, 8);
    putLittleEndian(out, trailer.dictionaryDigest, 8);
    // The length counts the whole trailer, including this field and what follows it. With two
    // files, 70 bytes are written by now and 70 + 16 = 86 is stored, which equals
    // trailerLength(2).
    putLittleEndian(out, out.size() + trailerFooterBytes, 4);
    out.append(trailerClosingMagic, sizeof trailerClosingMagic);
    // Must come last: the digest covers every byte appended so far.
    putLittleEndian(out, ContentDigest::of(out.data(), out.size()), 8);
    return out;
}

TrailerState decodeTrailer(const std::string& bytes, std::size_t fileCount, ArchiveTrailer& out) {
    // The exact size is checked first, which keeps every read below inside `bytes`.
    if (bytes.size() != trailerLength(fileCount) ||
        bytes.compare(0, signature().size(), signature()) != 0)
        return TrailerState::damaged;
    std::size_t at = bytes.size() - 8;
    // Checked before `out` is touched, so a trailer that fails here leaves it as it was.
    if (getLittleEndian(bytes, at, 8) != ContentDigest::of(bytes.data(), bytes.size() - 8))
        return TrailerState::damaged;
    // Back to just after the signature; from here each read moves `at` on to the next field, so
    // the order must match encodeTrailer.
    at = signature().size();
    if (getLittleEndian(bytes, at, 4) != fileCount) return TrailerState::damaged;
    out.files.resize(fileCount);
    for (FileRecord& file : out.files) {
        file.digest = getLittleEndian(bytes, at, 8);
        file.mode = static_cast<uint32_t>(getLittleEndian(bytes, at, 4));
        file.modifiedNanoseconds = static_cast<int64_t>(getLittleEndian(bytes, at, 8));
        file.flags = static_cast<uint8_t>(getLittleEndian(bytes, at, 1));
    }
    out.listDigest = getLittleEndian(bytes, at, 8);
    out.dictionaryDigest = getLittleEndian(bytes, at, 8);
    // The length and the closing magic are covered by the digest; checked for form's sake.
    if (getLittleEndian(bytes, at, 4) != bytes.size() ||
        bytes.compare(at, sizeof trailerClosingMagic, trailerClosingMagic,
                      sizeof trailerClosingMagic) != 0)
        return TrailerState::damaged;
    return TrailerState::valid;
}

// pread leaves the stream's own position alone. A short read is continued; the end of the file or
// an error ends the loop, and the caller sees a shorter string.
std::string readArchiveBytes(FILE* archive, int64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fileno(archive), bytes.data() + got, length - got,
                                static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

TrailerLookup findCodedTrailer(FILE* archive, int64_t archiveSize, int64_t dataStart,
                               std::size_t fileCount) {
    TrailerLookup found;
    const int64_t length = static_cast<int64_t>(trailerLength(fileCount));
    // At least the coder's final byte comes before a trailer.
    const int64_t room = archiveSize - dataStart - 1;
    if (room <= 0) return found;
    const int64_t tailLength = std::min(room, length);
    const std::string tail =
        readArchiveBytes(archive, archiveSize - tailLength, static_cast<std::size_t>(tailLength));
    // Negative when the archive is shorter than a whole trailer; used only once tailLength ==
    // length rules that out.
    const int64_t start = archiveSize - length;
    // The closing magic sits 12 bytes from the end, before the 8-byte digest.
    const bool footer = tail.size() >= trailerFooterBytes &&
                        tail.compare(tail.size() - 12, sizeof trailerClosingMagic,
                                     trailerClosingMagic, sizeof trailerClosingMagic) == 0;
    if (tailLength == length && (footer || beginsTrailer(tail, 0))) {
        found.start = start;
        found.state = decodeTrailer(tail, fileCount, found.trailer);
        return found;
    }
    if (footer) {
        // A footer for another number of files: the list or the trailer is damaged.
        found.state = TrailerState::damaged;
        // The real start is unknown here, so no bytes are given up as trailer.
        found.start = archiveSize;
        return found;
    }
    // The earliest match wins, so all the lead bytes count as trailer. In a 1000-byte archive
    // listing two files and ending in 0xFF 0xFF, `at` is 84 and the start 1000 - 86 + 84 = 998.
    for (std::size_t at = 0; at < tail.size(); ++at) {
        if (beginsTrailer(tail, at)) {
            found.state = TrailerState::cutOff;
            found.start = archiveSize - tailLength + static_cast<int64_t>(at);
            return found;
        }
    }
    return found;
}

TrailerLookup findStoredTrailer(FILE* archive, int64_t archiveSize, int64_t dataEnd,
                                std::size_t fileCount) {
    TrailerLookup found;
    found.start = dataEnd;
    if (dataEnd >= archiveSize) return found;
    const int64_t length = static_cast<int64_t>(trailerLength(fileCount));
    const int64_t rest = archiveSize - dataEnd;
    // One byte more than a trailer is asked for, so that anything following it makes the size
    // wrong and decodeTrailer reports damage.
    const std::string bytes =
        readArchiveBytes(archive, dataEnd, static_cast<std::size_t>(std::min(rest, length + 1)));
    if (rest < length && beginsTrailer(bytes, 0)) {
        found.state = TrailerState::cutOff;
        return found;
    }
    found.state = decodeTrailer(bytes, fileCount, found.trailer);
    return found;
}

}  // namespace lumox
