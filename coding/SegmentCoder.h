// One segment of a segmented archive coded on its own: its filtered bytes in, its coded bytes
// out, and back. Each segment has its own model (started from the primed state by the caller)
// and its own arithmetic coder, so segments can be coded on as many threads as there are models.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/ModelContext.h"

namespace lumox {

// Codes `bytes` through `model`, which the caller has brought to the primed state of its level,
// and ends the stream with the coder's final byte. At level 0 the segment is stored: its coded
// form is its bytes.
std::string encodeSegment(ModelContext& model, const uint8_t* bytes, std::size_t n);

enum class SegmentDecode {
    ok,
    cutOff,  // the coded bytes ended before the segment did (more reads past them than a
             // whole stream makes): its tail came out of filler bytes
};

// Decodes `filteredLength` bytes out of `coded` with `model` in the primed state into `out`
// (resized to filteredLength whatever the outcome).
SegmentDecode decodeSegment(ModelContext& model, const std::string& coded,
                            std::size_t filteredLength, std::string& out);

}  // namespace lumox
