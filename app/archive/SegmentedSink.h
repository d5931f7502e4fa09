// Where a segmented archive's filtered bytes go: cut into segments of the level's size, each
// coded on a worker thread by a model copied from the primed one, and written to the archive in
// order as they are done.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/archive/SegmentedFormat.h"
#include "app/threads/OrderedPool.h"
#include "model/ModelImage.h"
#include "text/ByteStream.h"

namespace lumox {

// The models of a pool's workers, one per worker, made on a worker's first job (a worker that
// never gets one allocates nothing); each starts every job from the primed image.
class WorkerModels {
public:
    WorkerModels(const ModelImage& primedImage, int threads);
    // Worker `worker`'s model, brought to the primed state.
    ModelContext& primed(int worker);
    // The peak of every model made so far, added up (they are all alive at once).
    int64_t peakBytes() const;

private:
    const ModelImage& image;
    std::vector<std::unique_ptr<ModelContext>> models;
};

class SegmentedSink final : public ByteSink {
public:
    // Writes at `archive`'s current position, which is the data's start (just after the 0x1A).
    // At most threads + 1 segments are held at once besides the one being filled. Segments hold
    // `segmentSize` filtered bytes, the last one fewer. While it waits for a segment to be coded,
    // `whileWaiting` (when given) is called every tenth of a second.
    SegmentedSink(FILE* archive, const ModelImage& primed, int threads, uint64_t segmentSize,
                  std::function<void()> whileWaiting = {});
    // Segments still being coded are told to stop: a run that ends early does not wait for them.
    ~SegmentedSink() override;

    void put(int c) override {
        current.push_back(static_cast<char>(c));
        filtered += 1;
        if (current.size() == segmentLength) [[unlikely]]
            ship();
    }
    // Codes the last segment and writes every segment still held.
    void flush() override;

    // Filtered bytes put so far.
    uint64_t filteredBytes() const { return filtered; }
    // Filtered bytes of the segments written to the archive: everything before is done.
    uint64_t filteredWritten() const { return written; }
    // The index of the segments written, in order.
    const std::vector<SegmentRecord>& segments() const { return index; }
    // Filtered bytes every worker has coded so far, for progress (updated while they code).
    uint64_t bytesCoded() const { return coded.load(std::memory_order_relaxed); }
    int64_t workerMemoryBytes() const { return models.peakBytes(); }

private:
    struct CodedSegment {
        std::string coded;
        uint64_t filteredLength;
    };
    void ship();
    void writeOldest();

    FILE* file;
    const uint64_t segmentLength;
    const std::size_t maxInFlight;
    const std::function<void()> waiting;
    WorkerModels models;
    std::atomic<uint64_t> coded{0};
    std::atomic<bool> stop{false};
    std::string current;
    uint64_t filtered = 0;
    uint64_t written = 0;
    uint64_t dataOffset = 0;  // where the next frame goes, from the data's start
    std::vector<SegmentRecord> index;
    // Last, so that it stops its workers before anything they use goes.
    OrderedPool<std::string, CodedSegment> pool;
};

}  // namespace lumox
