// Reading, checking and decoding the segments ahead of the reader.
#include "app/archive/SegmentedSource.h"

#include <algorithm>

#include "app/files/DescriptorIo.h"

namespace lumox {

namespace {

// `length` bytes at `offset`; fewer where the file ends or a read fails.
std::string readAt(int fd, int64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    const int64_t got = readFully(fd, bytes.data(), length, offset);
    // A failed read gives an empty string, which then fails the length check in segmentBytesMatch
    // like any short read.
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

}  // namespace

SegmentedSource::SegmentedSource(int fd, int64_t start, std::vector<SegmentRecord> index,
                                 const ModelImage& primed, int threads, bool checkDigests,
                                 std::vector<bool> wanted, std::function<void()> whileWaiting)
    : descriptor(fd),
      dataStart(start),
      segments(std::move(index)),
      digestsChecked(checkDigests),
      maxInFlight(static_cast<std::size_t>(threads) + 1),
      waiting(std::move(whileWaiting)),
      models(primed, threads),
      pool(threads, maxInFlight,
           [this](int worker, std::size_t& segment) { return decode(worker, segment); }) {
    uint64_t filtered = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Filled for unwanted segments too, since reach() looks it up by segment number: lengths
        // 8, 8 and 3 give starts 0, 8 and 16.
        starts.push_back(filtered);
        filtered += segments[i].filteredLength;
        // Segments beyond the end of a non-empty `wanted` count as not wanted.
        if (wanted.empty() || (i < wanted.size() && wanted[i])) order.push_back(i);
    }
    submitAhead();
}

SegmentedSource::~SegmentedSource() { stop = true; }

SegmentedSource::DecodedSegment SegmentedSource::decode(int worker, std::size_t segment) {
    const SegmentRecord& record = segments[segment];
    DecodedSegment out;
    // The index was checked against the archive's size: these lengths are there to be read.
    const int64_t at = dataStart + static_cast<int64_t>(record.frameOffset);
    const std::string frame = readAt(descriptor, at, segmentFrameBytes);
    const std::string coded = readAt(descriptor, at + static_cast<int64_t>(segmentFrameBytes),
                                     static_cast<std::size_t>(record.codedLength));
    if (!segmentBytesMatch(record, frame, coded, digestsChecked)) {
        out.outcome = SegmentDecode::damaged;
        // A segment that is not decoded still counts in full, so that progress can reach its
        // total.
        decoded += record.filteredLength;
        return out;
    }
    out.outcome =
        decodeSegment(models.primed(worker), coded, static_cast<std::size_t>(record.filteredLength),
                      out.bytes, SegmentWatch{&decoded, &stop});
    return out;
}

void SegmentedSource::submitAhead() {
    while (nextToSubmit < order.size() && pool.inFlight() < maxInFlight)
        pool.submit(order[nextToSubmit++]);
}

bool SegmentedSource::reach(uint64_t target) {
    // currentEnd starts at 0, so the first call takes a segment. Wanted segments that end at or
    // before the target are taken and dropped, as the pool gives results only in order.
    while (target >= currentEnd) {
        if (nextToTake == order.size()) return false;
        const std::size_t segment = order[nextToTake];
        current = pool.take(waiting);
        currentStart = starts[segment];
        currentEnd = currentStart + segments[segment].filteredLength;
        nextToTake += 1;
        submitAhead();
    }
    // The target may lie in a gap. With segments of 8 bytes and only 0 and 2 wanted, target 8
    // makes segment 2 current (16 to 24) and gives false; segment 2 then stays current until the
    // target reaches 16.
    return target >= currentStart;
}

void SegmentedSource::startFile(uint64_t start, uint64_t end) {
    position = std::max(position, start);
    fileEnd = end;
    pastEnd = 0;
    intact = true;
    // Forces the next get() into getSlow(), which sets `next` and the limit for the new file.
    available = 0;
}

int SegmentedSource::getSlow() {
    // The position does not move here, so each further get() in this file also gives 255 and is
    // counted.
    if (position >= fileEnd || !reach(position)) {
        pastEnd += 1;
        return 255;
    }
    if (current.outcome != SegmentDecode::ok) intact = false;
    // `available` is not raised for a damaged segment, so each of its bytes comes through here and
    // `next` is never used for it.
    if (current.outcome == SegmentDecode::damaged) {
        // Nothing of it was decoded: its bytes read as filler.
        position += 1;
        return 0;
    }
    next = current.bytes.data() + (position - currentStart);
    // Stops the fast path at whichever ends first: in a segment covering 8 to 16 with a file
    // ending at 12, get() comes back here at 12 and gives 255.
    available = std::min(currentEnd, fileEnd);
    position += 1;
    return static_cast<unsigned char>(*next++);
}

}  // namespace lumox
