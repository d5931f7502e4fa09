// One segment of a segmented archive coded on its own: its filtered bytes in, its coded bytes
// out, and back. Each segment has its own model (started from the primed state by the caller)
// and its own arithmetic coder, so segments can be coded on as many threads as there are models.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ModelContext.h"

namespace lumox {

// Progress is counted, and a request to stop looked at, in steps of this many bytes.
constexpr std::size_t segmentProgressStep = 1 << 16;

// Who watches a segment's coding: `progress`, when given, grows by the bytes coded while they are
// coded; once `stop` is set the coding ends early, its result to be dropped (a run that ends
// does not wait for minutes of coding).
struct SegmentWatch {
    std::atomic<uint64_t>* progress = nullptr;
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

// Codes `bytes` through `model`, which the caller has brought to the primed state of its level,
// and ends the stream with the coder's final byte. At level 0 the segment is stored: its coded
// form is its bytes.
std::string encodeSegment(ModelContext& model, const uint8_t* bytes, std::size_t n,
                          const SegmentWatch& watch = {});

enum class SegmentDecode {
    ok,
    cutOff,   // the coded bytes ended before the segment did (more reads past them than a
              // whole stream makes): its tail came out of filler bytes
    damaged,  // stored (level 0) with more bytes than the segment holds
};

// Decodes `filteredLength` bytes out of `coded` with `model` in the primed state into `out`
// (resized to filteredLength whatever the outcome); `watch` as for encodeSegment.
SegmentDecode decodeSegment(ModelContext& model, const std::string& coded,
                            std::size_t filteredLength, std::string& out,
                            const SegmentWatch& watch = {});

}  // namespace lumox
