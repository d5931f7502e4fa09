// Reading, checking and decoding the segments ahead of the reader.
#include "app/archive/SegmentedSource.h"

#include <unistd.h>

#include <algorithm>

#include "coding/ContentDigest.h"

namespace lumox {

namespace {

// Reads `length` bytes at `offset`; fewer when the file ends or a read fails.
std::string readAt(int fd, int64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, bytes.data() + got, length - got,
                                static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

SegmentedSource::SegmentedSource(int fd, int64_t start, std::vector<SegmentRecord> index,
                                 const ModelImage& primed, int threads, bool checkDigests)
    : descriptor(fd),
      dataStart(start),
      segments(std::move(index)),
      digestsChecked(checkDigests),
      maxInFlight(static_cast<std::size_t>(threads) + 1),
      models(primed, threads),
      pool(threads, maxInFlight,
           [this](int worker, std::size_t& segment) { return decode(worker, segment); }) {
    submitAhead();
}

SegmentedSource::~SegmentedSource() = default;

SegmentedSource::DecodedSegment SegmentedSource::decode(int worker, std::size_t segment) {
    const SegmentRecord& record = segments[segment];
    DecodedSegment out;
    // The index was checked against the archive's size: these lengths are there to be read.
    const std::string frame =
        readAt(descriptor, dataStart + static_cast<int64_t>(record.frameOffset), segmentFrameBytes);
    const std::string coded =
        readAt(descriptor, dataStart + static_cast<int64_t>(record.frameOffset + segmentFrameBytes),
               static_cast<std::size_t>(record.codedLength));
    const bool frameMatches =
        frame == encodeSegmentFrame(record.codedLength, record.filteredLength);
    if (!frameMatches || coded.size() != record.codedLength ||
        (digestsChecked && ContentDigest::of(coded.data(), coded.size()) != record.codedDigest)) {
        out.outcome = SegmentDecode::damaged;
        decoded += record.filteredLength;
        return out;
    }
    out.outcome =
        decodeSegment(models.primed(worker), coded, static_cast<std::size_t>(record.filteredLength),
                      out.bytes, &decoded);
    return out;
}

void SegmentedSource::submitAhead() {
    while (nextToSubmit < segments.size() && pool.inFlight() < maxInFlight)
        pool.submit(nextToSubmit++);
}

bool SegmentedSource::reach(uint64_t target) {
    while (target >= currentEnd) {
        if (nextToTake == segments.size()) return false;
        current = pool.take();
        currentStart = currentEnd;
        currentEnd += segments[nextToTake].filteredLength;
        nextToTake += 1;
        submitAhead();
    }
    return true;
}

void SegmentedSource::startFile(uint64_t start, uint64_t end) {
    position = std::max(position, start);
    fileEnd = end;
    pastEnd = 0;
    intact = true;
    available = 0;
}

int SegmentedSource::getSlow() {
    if (position >= fileEnd || !reach(position)) {
        pastEnd += 1;
        return 255;
    }
    if (current.outcome != SegmentDecode::ok) intact = false;
    if (current.outcome == SegmentDecode::damaged) {
        // Nothing of it was decoded: its bytes read as filler.
        position += 1;
        return 0;
    }
    next = current.bytes.data() + (position - currentStart);
    available = std::min(currentEnd, fileEnd);
    position += 1;
    return static_cast<unsigned char>(*next++);
}

}  // namespace lumox
