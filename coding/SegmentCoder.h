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

// Progress is counted in steps of this many bytes.
constexpr std::size_t segmentProgressStep = 1 << 16;

// Codes `bytes` through `model`, which the caller has brought to the primed state of its level,
// and ends the stream with the coder's final byte. At level 0 the segment is stored: its coded
// form is its bytes. `progress`, when given, grows by the bytes coded while they are coded.
std::string encodeSegment(ModelContext& model, const uint8_t* bytes, std::size_t n,
                          std::atomic<uint64_t>* progress = nullptr);

enum class SegmentDecode {
    ok,
    cutOff,   // the coded bytes ended before the segment did (more reads past them than a
              // whole stream makes): its tail came out of filler bytes
    damaged,  // stored (level 0) with more bytes than the segment holds
};

// Decodes `filteredLength` bytes out of `coded` with `model` in the primed state into `out`
// (resized to filteredLength whatever the outcome); `progress` as for encodeSegment.
SegmentDecode decodeSegment(ModelContext& model, const std::string& coded,
                            std::size_t filteredLength, std::string& out,
                            std::atomic<uint64_t>* progress = nullptr);

}  // namespace lumox
