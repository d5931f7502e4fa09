// Where a segmented archive's filtered bytes come from when it is read: its segments decoded on
// worker threads, each by a model copied from the primed one, a few ahead of the one being read,
// and handed out in order, one file's bytes at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/archive/SegmentedFormat.h"
#include "app/archive/SegmentedSink.h"
#include "app/threads/OrderedPool.h"
#include "coding/SegmentCoder.h"
#include "model/ModelImage.h"
#include "text/ByteStream.h"

namespace lumox {

class SegmentedSource final : public ByteSource {
public:
    // Reads the segments of `index` from the archive open at `fd` (by offset: the descriptor's
    // position is left alone), its data starting at `dataStart`. With `checkDigests` each
    // segment's coded bytes must match the index's digest (an index rebuilt from the frames of an
    // archive cut off before its trailer has none). Only the segments `wanted` marks are decoded
    // (all when it is empty): those of the files a run restores. At most threads + 1 segments
    // are held. While it waits for a segment, `whileWaiting` (when given) is called every tenth
    // of a second.
    SegmentedSource(int fd, int64_t dataStart, std::vector<SegmentRecord> index,
                    const ModelImage& primed, int threads, bool checkDigests,
                    std::vector<bool> wanted = {}, std::function<void()> whileWaiting = {});
    // Segments still being decoded are told to stop: a run that ends early does not wait.
    ~SegmentedSource() override;

    // The next file's filtered bytes are [start, end) of the whole filtered stream: reading moves
    // there (never back) and stops at `end`, past which get() gives 255, counted as read past the
    // end, as are bytes of a segment not wanted.
    void startFile(uint64_t start, uint64_t end);
    int get() override {
        if (position < available) [[likely]] {
            position += 1;
            return static_cast<unsigned char>(*next++);
        }
        return getSlow();
    }
    int64_t bytesPastEnd() const override { return pastEnd; }
    // The filtered offset of the next byte get() gives.
    uint64_t readPosition() const { return position; }
    // Whether every byte read since startFile came from a segment that decoded whole: its frame
    // and coded bytes matched the index and its stream did not end early.
    bool fileIntact() const { return intact; }

    // Filtered bytes the workers have decoded so far, for progress.
    uint64_t bytesDecoded() const { return decoded.load(std::memory_order_relaxed); }
    int64_t workerMemoryBytes() const { return models.peakBytes(); }

private:
    struct DecodedSegment {
        std::string bytes;
        SegmentDecode outcome = SegmentDecode::ok;
    };
    DecodedSegment decode(int worker, std::size_t segment);
    int getSlow();
    // Makes the wanted segment holding `target` the current one (false when none holds it).
    bool reach(uint64_t target);
    void submitAhead();

    const int descriptor;
    const int64_t dataStart;
    const std::vector<SegmentRecord> segments;
    std::vector<uint64_t> starts;    // per segment, the filtered offset of its first byte
    std::vector<std::size_t> order;  // the wanted segments, in order
    const bool digestsChecked;
    const std::size_t maxInFlight;
    const std::function<void()> waiting;
    WorkerModels models;
    std::atomic<uint64_t> decoded{0};
    std::atomic<bool> stop{false};
    std::size_t nextToSubmit = 0;  // in `order`
    std::size_t nextToTake = 0;    // in `order`: the wanted segment after the current one
    DecodedSegment current;
    uint64_t currentStart = 0;  // filtered offset of the current segment's first byte
    uint64_t currentEnd = 0;
    uint64_t position = 0;   // filtered offset of the next byte
    uint64_t available = 0;  // get() may read up to here without leaving the fast path
    const char* next = nullptr;
    uint64_t fileEnd = 0;
    int64_t pastEnd = 0;
    bool intact = true;
    // Last, so that it stops its workers before anything they use goes.
    OrderedPool<std::size_t, DecodedSegment> pool;
};

}  // namespace lumox
