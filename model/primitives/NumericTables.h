// The fixed-point vocabulary of every model: logistic, its inverse logit, and scaledLog2.
#pragma once

#include <cstdint>

namespace lumox {

// Entry i is the logistic value at the stretched point (i - 16) * 128, in 1/4096 units.
extern const int32_t logisticKnots[33];
// logit(p) for a 12-bit probability p: -2047..2047, non-decreasing.
extern const int16_t logitTable[4096];
// About 16 * log2(x) for x in 0..65535; entries 0 and 1 are 0.
extern const uint8_t scaledLog2Table[65536];

// Probability (0..4095) of a stretched value d (any int): one interpolation between two knots.
inline int logistic(int d) {
    if (d > 2047) return 4095;
    if (d < -2047) return 0;
    const int w = d & 127;
    const int i = (d >> 7) + 16;
    return (logisticKnots[i] * (128 - w) + logisticKnots[i + 1] * w + 64) >> 7;
}

// Stretched value (-2047..2047) of a 12-bit probability p (0..4095).
inline int logit(int p) { return logitTable[p]; }

// 0..255 for x in 0..65535.
inline int scaledLog2(uint32_t x) { return scaledLog2Table[x]; }

}  // namespace lumox
