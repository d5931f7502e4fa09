// The segmented archive: the same readable list as the one-stream archive, with 64-bit sizes,
// then the filtered bytes of all files cut into segments of a fixed size per level, each coded on
// its own from the primed model, then a trailer with every file's checksum and the index of the
// segments. Every constant below is part of the archive format: archives depend on it.
//
//   "lumox segmented -L" CR LF         header: never "lumox -", so that a reader of the one-stream
//                                      form refuses it as "not a lumox file"
//   SIZE TAB NAME CR LF ...            the list, sizes as 64-bit decimals
//   0x1A                               a pager stops here
//   per segment: coded length (u64), filtered length (u64), the coded bytes
//   the trailer (integers little-endian):
//     "LXSG", version (u8), file count (u64),
//     per file in list order: digest (u64), mode (u32), modification time in ns (i64), flags (u8),
//       filtered length (u64: its FileType byte and transformed bytes),
//     segment count (u64),
//     per segment: offset of its frame from the data's start (u64), coded length (u64),
//       filtered length (u64), XXH3-64 of its coded bytes (u64),
//     list digest (u64), dictionary digest (u64),
//     trailer length (u64), "GSXL", trailer digest (u64) of every trailer byte before it.
// The frames in the data let a reader find the whole segments of an archive cut off before its
// trailer; the index lets it find any segment, and tell a damaged one, before it decodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/ArchiveTrailer.h"

namespace lumox {

constexpr const char* segmentedHeaderPrefix = "lumox segmented -";  // then the level digit, CR LF
constexpr int segmentedHeaderPrefixLength = 17;

// The filtered bytes a segment holds at each level (the last segment of an archive may hold
// fewer). A segment's model starts from the primed model and learns only from the segment, so a
// larger segment loses less to the restart; but an input is coded on at most as many threads as
// it has segments, and every thread holds one segment's bytes and its coded form beside its
// model (150 MB at -4, 1.9 GB at -8), which the segment sizes here add little to.
//   Measured with bench/SegmentBench.cpp on the filtered bytes of bench/mixed_tree.sh's tree
//   (47 MB: text, sources, HTML, binaries), each segment from the primed model, against one
//   segment of the whole (8.81 MB coded at -2):
//     segment MiB     2      3      4      6      8      16
//     -2          +6.8%  +3.8%  +3.8%  +2.3%  +1.2%  +0.6%   (one segment: 8.81 MB)
//     -4          +8.5%  +5.3%  +5.3%  +3.7%  +2.1%  +0.9%   (one segment: 6.75 MB)
//   8 MiB keeps the loss near 1% at -2 and 2% at -4, with 6 segments on this tree, so 6 threads
//   at work; 6 MiB would give 8 segments for nearly twice the loss, 16 MiB half the loss on 3.
//   The copy of the primed model that starts each segment is negligible: 5 ms at -2 (42 MB),
//   12 ms at -4 (148 MB). From -6 up the history holds 2^(19 + level) bytes and the tables grow
//   with it: a segment shorter than the history leaves most of it unused, so the segments grow
//   with the level (not measured: a run at -8 holds 2 GB per thread).
constexpr std::array<uint64_t, 10> segmentBytesByLevel = {
    uint64_t{8} << 20,  uint64_t{8} << 20,  uint64_t{8} << 20,  uint64_t{8} << 20,
    uint64_t{8} << 20,  uint64_t{8} << 20,  uint64_t{16} << 20, uint64_t{32} << 20,
    uint64_t{64} << 20, uint64_t{64} << 20,
};
constexpr uint64_t segmentBytes(int32_t level) {
    return segmentBytesByLevel[static_cast<std::size_t>(level)];
}

// A segment's frame before its coded bytes.
constexpr std::size_t segmentFrameBytes = 16;

// The most coded bytes a segment of `filtered` bytes can take: the coder writes a little more
// than it reads only for data it cannot predict at all (and stores them as they are at level 0).
constexpr uint64_t maxCodedBytes(uint64_t filtered) { return filtered + filtered / 64 + 64; }

// Sizes in the list and their total stay below this (1 PiB): far above any archive, and far
// below what 64-bit offsets and counts can hold.
constexpr int64_t maxSegmentedTotal = int64_t{1} << 50;

// "lumox segmented -L\r\n".
std::string segmentedHeaderLine(int32_t level);
// Whether a header line (its CR dropped) is a segmented archive's: the prefix and one digit.
bool isSegmentedHeader(const char* line);
// Whether a line read as a header begins like a segmented archive's (for the message).
bool beginsSegmentedHeader(const char* line);

struct SegmentRecord {
    uint64_t frameOffset = 0;  // from the start of the data (just after the 0x1A)
    uint64_t codedLength = 0;
    uint64_t filteredLength = 0;
    uint64_t codedDigest = 0;  // XXH3-64 of the coded bytes
    bool operator==(const SegmentRecord&) const = default;
};

struct SegmentedTrailer {
    std::vector<FileRecord> files;          // in list order
    std::vector<uint64_t> filteredLengths;  // per file, in list order
    std::vector<SegmentRecord> segments;
    uint64_t listDigest = 0;        // XXH3-64 of the archive's first byte through the 0x1A
    uint64_t dictionaryDigest = 0;  // XXH3-64 of the priming bytes
    bool operator==(const SegmentedTrailer&) const = default;
};

std::string encodeSegmentedTrailer(const SegmentedTrailer& trailer);
std::string encodeSegmentFrame(uint64_t codedLength, uint64_t filteredLength);

// Whether a segment's frame and coded bytes, as read, are the ones `record` indexes: the same
// lengths and, when `digestKnown`, the same digest of the coded bytes.
bool segmentBytesMatch(const SegmentRecord& record, const std::string& frame,
                       const std::string& coded, bool digestKnown);

// Reads a frame: false when its lengths cannot be a segment's of this level.
bool decodeSegmentFrame(const std::string& frame, int32_t level, uint64_t& codedLength,
                        uint64_t& filteredLength);

struct SegmentedTrailerLookup {
    TrailerState state = TrailerState::absent;
    int64_t start = 0;  // where the trailer starts: the end of the segments
    SegmentedTrailer trailer;
    // With state damaged: what does not hold ("the segment index does not cover the data").
    const char* problem = "";
};

// Finds the trailer from the end of the archive and checks it against the list and the data:
// `fileCount` list lines, data from `dataStart`. Valid only when its digest holds, it has one
// record per file, the segments follow one another from the data's start to the trailer, every
// segment but the last holds as many filtered bytes as the first, none more than the level's
// segment size, and the files' filtered lengths add up to the segments'. Reads no more than the
// archive holds.
SegmentedTrailerLookup findSegmentedTrailer(FILE* archive, int64_t archiveSize, int64_t dataStart,
                                            uint64_t fileCount, int32_t level);

}  // namespace lumox
