// Coding a segment through a memory stream: the same per-byte loops as the archive's one stream.
#include "coding/SegmentCoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "coding/CodedStream.h"
#include "model/LevelTable.h"

namespace lumox {

namespace {

struct StreamCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Above level 0 the sink codes into a growing memory stream, whose bytes are copied into the
// result once it is closed. A stopped run still returns a string, but it covers only the steps
// finished before the stop.
std::string encodeSegment(ModelContext& model, const uint8_t* bytes, std::size_t n,
                          const SegmentWatch& watch) {
    if (storesPlainly(model.level)) {
        if (watch.progress != nullptr) *watch.progress += n;
        return std::string(reinterpret_cast<const char*>(bytes), n);
    }
    char* buffer = nullptr;
    std::size_t length = 0;
    // The stream sets buffer and length only when flushed or closed, and the buffer stays the
    // caller's to free.
    std::unique_ptr<FILE, StreamCloser> stream(open_memstream(&buffer, &length));
    if (stream == nullptr) throw std::bad_alloc();
    {
        CodedSink sink(model, stream.get());
        for (std::size_t start = 0; start < n && !watch.stopped(); start += segmentProgressStep) {
            // The last step may be short: 150000 bytes go as 65536, 65536 and 18928, so progress
            // adds up to exactly n.
            const std::size_t end = std::min(n, start + segmentProgressStep);
            for (std::size_t i = start; i < end; ++i) sink.put(bytes[i]);
            if (watch.progress != nullptr) *watch.progress += end - start;
        }
        sink.flush();
    }
    // Flushed here for its result, since StreamCloser drops what fclose returns.
    const bool failed = std::fflush(stream.get()) != 0;
    // Closing comes before buffer and length are read, and before the buffer is freed.
    stream.reset();
    std::string coded;
    if (!failed) coded.assign(buffer, length);
    std::free(buffer);
    if (failed) throw std::bad_alloc();  // a memory stream fails only when memory does
    return coded;
}

SegmentDecode decodeSegment(ModelContext& model, const std::string& coded,
                            std::size_t filteredLength, std::string& out,
                            const SegmentWatch& watch) {
    out.assign(filteredLength, '\0');
    if (storesPlainly(model.level)) {
        // With filteredLength 10, 7 stored bytes gain three zeros and give cutOff; 12 are cut to
        // 10 and give damaged.
        out.assign(coded, 0, std::min(coded.size(), filteredLength));
        out.resize(filteredLength, '\0');
        if (watch.progress != nullptr) *watch.progress += filteredLength;
        if (coded.size() > filteredLength) return SegmentDecode::damaged;
        return coded.size() == filteredLength ? SegmentDecode::ok : SegmentDecode::cutOff;
    }
    // Every coded stream holds at least the coder's final byte.
    if (coded.empty()) return SegmentDecode::cutOff;
    // The stream reads coded's own memory, so coded must stay unchanged until decoding ends; mode
    // "rb" means the cast never leads to a write.
    std::unique_ptr<FILE, StreamCloser> stream(
        fmemopen(const_cast<char*>(coded.data()), coded.size(), "rb"));
    if (stream == nullptr) throw std::bad_alloc();
    CodedSource source(model, stream.get());
    for (std::size_t start = 0; start < filteredLength && !watch.stopped();
         start += segmentProgressStep) {
        const std::size_t end = std::min(filteredLength, start + segmentProgressStep);
        for (std::size_t i = start; i < end; ++i) out[i] = static_cast<char>(source.get());
        if (watch.progress != nullptr) *watch.progress += end - start;
    }
    // After a stop this can still be ok, with the rest of out left zero, so the caller must check
    // the stop flag itself.
    return source.bytesPastEnd() > source.readsPastEndOfWhole() ? SegmentDecode::cutOff
                                                                : SegmentDecode::ok;
}

}  // namespace lumox
