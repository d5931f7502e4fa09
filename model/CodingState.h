// The per-bit state that every model reads, kept with the history in CodedHistory, whose
// advance alone writes it. The bit just coded is not part of it: each part that learns from it
// is handed it.
#pragma once

#include <cstdint>

#include "model/primitives/StateCheck.h"

namespace lumox {

struct CodingState {
    int32_t partialByte = 1;          // 1 followed by the bits of the current byte so far: 1..255
    int32_t bitPosition = 0;          // bits of the current byte already coded, 0..7
    int32_t byteCount = 0;            // bytes completed in the run
    int32_t recent[9] = {};           // recent[1] newest .. recent[8] oldest; recent[0] unused
    uint32_t last4 = 0;               // last four bytes, newest in the low 8 bits
    uint32_t last4PunctTwice = 0;     // like last4, but . ? ! ) are shifted in twice
    uint32_t classHistory = 0;        // 2-bit byte classes, newest low
    uint32_t classHistoryMarked = 0;  // like classHistory, with sentence marks
    uint32_t nibbleHistory = 0;       // high nibbles, newest low
};

// The bit position and the partial byte agree, and every byte is a byte. A state that has
// coded more than 2^30 bytes is not saved (priming codes under a megabyte), so that the counts
// and positions derived from byteCount stay far from wrapping.
inline void checkCodingState(const CodingState& s, StateCheck& check) {
    check.within(s.bitPosition, 0, 7, "CodingState bitPosition");
    check.require(s.bitPosition >= 0 && s.bitPosition <= 7 && s.partialByte >> s.bitPosition == 1,
                  "CodingState partialByte", &s.partialByte);
    check.within(s.byteCount, 0, int32_t{1} << 30, "CodingState byteCount");
    for (const int32_t& c : s.recent) check.within(c, 0, 255, "CodingState recent");
}

// The sentence marks: after one of these the byte histories mark a sentence end, and the
// composite model enters it twice. Archives depend on this set.
constexpr bool isSentenceMark(int c) { return c == '.' || c == '?' || c == '!' || c == ')'; }

// Byte classes by high nibble: 0x00..0x2F -> 3, 0x30..0x7F -> 2, 0x80..0xCF -> 1, 0xD0.. -> 0.
constexpr int byteClass(int c) {
    constexpr int classOfNibble[16] = {3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0};
    return classOfNibble[(c >> 4) & 15];
}

}  // namespace lumox
