// Cutting, coding and writing the segments.
#include "app/archive/SegmentedSink.h"

#include <new>

#include "coding/ContentDigest.h"
#include "coding/SegmentCoder.h"

namespace lumox {

// Bytes put into the sink gather in `current`; each full segment goes to the pool, where a worker
// codes it with a model freshly copied from the primed image. The thread that fills the sink also
// takes the results back, oldest first, and writes them, so the file, the index and the offsets
// are touched by that thread alone. Only `coded` and `stop` are shared with the workers while they
// code. flush() has to end a complete archive.
WorkerModels::WorkerModels(const ModelImage& primedImage, int threads)
    : image(primedImage), models(static_cast<std::size_t>(threads)) {}

ModelContext& WorkerModels::primed(int worker) {
    std::unique_ptr<ModelContext>& model = models[static_cast<std::size_t>(worker)];
    if (model == nullptr) {
        model = std::make_unique<ModelContext>();
        model->kernel = image.kernel();
        // No table fill is asked for: copyInto below sets the primed state on this and every later
        // job.
        model->createHistory(image.level(), TableFill::none);
    }
    // Fails only for a model of another level, which this class never makes.
    if (!image.copyInto(*model)) throw std::bad_alloc();
    return *model;
}

int64_t WorkerModels::peakBytes() const {
    int64_t total = 0;
    for (const std::unique_ptr<ModelContext>& model : models)
        if (model != nullptr) total += model->tally.peak;
    return total;
}

SegmentedSink::SegmentedSink(FILE* archive, const ModelImage& primed, int threads,
                             uint64_t segmentSize, std::function<void()> whileWaiting)
    : file(archive),
      segmentLength(segmentSize),
      maxInFlight(static_cast<std::size_t>(threads) + 1),
      waiting(std::move(whileWaiting)),
      models(primed, threads),
      pool(threads, maxInFlight, [this](int worker, std::string& bytes) {
          ModelContext& model = models.primed(worker);
          CodedSegment out;
          out.filteredLength = bytes.size();
          out.coded = encodeSegment(model, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size(), SegmentWatch{&coded, &stop});
          std::string().swap(bytes);  // the filtered bytes are not needed any more
          return out;
      }) {
    current.reserve(segmentLength);
}

// Nothing is flushed here: segments not yet written are dropped.
SegmentedSink::~SegmentedSink() { stop = true; }

void SegmentedSink::ship() {
    // With 4 threads, 5 segments may be in flight; shipping a sixth first waits for the oldest and
    // writes it.
    if (pool.inFlight() == maxInFlight) writeOldest();
    pool.submit(std::move(current));
    // A moved-from string has no guaranteed content, and put() counts on starting from empty.
    current = std::string();
    current.reserve(segmentLength);
}

void SegmentedSink::writeOldest() {
    const CodedSegment segment = pool.take(waiting);
    SegmentRecord record;
    // The offset is the frame's, not the coded bytes': after a first segment of 1000 coded bytes,
    // the second record gets 1016.
    record.frameOffset = dataOffset;
    record.codedLength = segment.coded.size();
    record.filteredLength = segment.filteredLength;
    record.codedDigest = ContentDigest::of(segment.coded.data(), segment.coded.size());
    const std::string frame = encodeSegmentFrame(record.codedLength, record.filteredLength);
    std::fwrite(frame.data(), 1, frame.size(), file);
    std::fwrite(segment.coded.data(), 1, segment.coded.size(), file);
    dataOffset += frame.size() + segment.coded.size();
    written += segment.filteredLength;
    index.push_back(record);
}

void SegmentedSink::flush() {
    // When the input is an exact multiple of the segment size, put() has already shipped the last
    // segment, and no empty one may follow.
    if (!current.empty()) ship();
    while (pool.inFlight() > 0) writeOldest();
}

}  // namespace lumox
