// The checksum trailer after an archive's coded data: a digest of every file's restored bytes,
// its mode and modification time, a digest of the list and of the priming dictionary, and a
// digest of the trailer itself.
//
// It starts with three bytes 0xFF: a decoder reads up to 3 bytes past the end of the coded data
// and counts them as 255, so with the trailer in place it reads exactly what it would read at the
// end of the file, and an archive that has one decodes bit for bit like one without. Every
// constant below is part of the archive format: archives depend on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumox {

// Layout, integers little-endian:
//   0xFF 0xFF 0xFF, magic (4), version (1), file count (u32),
//   per file in list order: digest (u64), mode (u32), modification time in ns (i64), flags (u8),
//   list digest (u64), dictionary digest (u64), trailer length (u32), closing magic (4),
//   trailer digest (u64) of every trailer byte before it.
// The footer (length, magic, digest) lets a reader find the trailer from the end of the file
// before it decodes anything.
constexpr int trailerLeadLength = 3;
constexpr uint8_t trailerLeadByte = 0xFF;
constexpr char trailerMagic[4] = {'L', 'X', 'C', 'K'};
// Unlike the opening magic, so that an archive cut just after it is not read as a whole one.
constexpr char trailerClosingMagic[4] = {'K', 'C', 'X', 'L'};
constexpr uint8_t trailerVersion = 1;
constexpr std::size_t trailerSignatureLength = trailerLeadLength + sizeof trailerMagic + 1;
constexpr std::size_t trailerHeaderBytes = trailerSignatureLength + 4;
constexpr std::size_t trailerRecordBytes = 8 + 4 + 8 + 1;
constexpr std::size_t trailerFooterBytes = 4 + sizeof trailerClosingMagic + 8;
constexpr std::size_t trailerFixedBytes = trailerHeaderBytes + 8 + 8 + trailerFooterBytes;

// Bits of FileRecord::flags.
constexpr uint8_t fileChangedWhileArchived = 0x01;  // its bytes changed while they were coded
// The entry is not a regular file. Its list line and data are still those of one, so a reader
// that knows no trailer restores a small file: a link as a file holding its target, a
// directory as an empty file (or, listed after its files, as the directory they made).
constexpr uint8_t fileIsSymbolicLink = 0x02;  // its bytes are the link's target
constexpr uint8_t fileIsDirectory = 0x04;     // no bytes: its mode and time are the directory's

struct FileRecord {
    uint64_t digest = 0;              // XXH3-64 of the bytes extraction restores
    uint32_t mode = 0;                // permission bits (st_mode & 07777) when it was coded
    int64_t modifiedNanoseconds = 0;  // modification time, ns since the epoch
    uint8_t flags = 0;
    bool operator==(const FileRecord&) const = default;
};

struct ArchiveTrailer {
    std::vector<FileRecord> files;  // in list order
    uint64_t listDigest = 0;        // XXH3-64 of the archive's first byte through the 0x1A
    uint64_t dictionaryDigest = 0;  // XXH3-64 of the priming bytes
    bool operator==(const ArchiveTrailer&) const = default;
};

// The trailer's length for a number of files.
constexpr std::size_t trailerLength(std::size_t fileCount) {
    return trailerFixedBytes + trailerRecordBytes * fileCount;
}

std::string encodeTrailer(const ArchiveTrailer& trailer);

enum class TrailerState {
    absent,   // no trailer: an archive written without checksums
    valid,    // found, and its own digest holds
    damaged,  // a trailer is there but does not hold together
    cutOff,   // the archive ends inside its trailer
};

// Reads `bytes` as a whole trailer for `fileCount` files: valid (and `out` filled) or damaged.
TrailerState decodeTrailer(const std::string& bytes, std::size_t fileCount, ArchiveTrailer& out);

struct TrailerLookup {
    TrailerState state = TrailerState::absent;
    int64_t start = 0;  // where the trailer starts (valid or damaged): the end of the coded data
    ArchiveTrailer trailer;
};

// Finds the trailer of a coded (level 1..9) archive from its end. `dataStart` is the offset just
// after the 0x1A, `fileCount` the number of list lines. An archive whose end matches the start
// of a trailer (the coder's final byte is never 0xFF) is cut off inside it.
TrailerLookup findCodedTrailer(FILE* archive, int64_t archiveSize, int64_t dataStart,
                               std::size_t fileCount);

// The trailer of a stored (level 0) archive, whose coded data are known to end at `dataEnd`:
// nothing after it is absent, a whole trailer is valid, a beginning of one is cut off, anything
// else damaged.
TrailerLookup findStoredTrailer(FILE* archive, int64_t archiveSize, int64_t dataEnd,
                                std::size_t fileCount);

// Reads `length` bytes at `offset` (fewer at the end of the file).
std::string readArchiveBytes(FILE* archive, int64_t offset, std::size_t length);

}  // namespace lumox
