// The fixed-point vocabulary of every model: logistic, its inverse logit, and scaledLog2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumox {

// Entry i is the logistic value at the stretched point (i - 16) * 128, in 1/4096 units.
inline constexpr int32_t logisticKnots[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,
                                              120,  194,  310,  488,  747,  1101, 1546, 2047, 2549,
                                              2994, 3348, 3607, 3785, 3901, 3975, 4022, 4050, 4068,
                                              4079, 4085, 4089, 4092, 4093, 4094};

// logit(p) for a 12-bit probability p: -2047..2047, non-decreasing. Built at compile time, so it
// is valid before any static initialiser of another file runs.
extern const std::array<int16_t, 4096> logitTable;
// About 16 * log2(x) for x in 0..65535; entries 0 and 1 are 0. Built at compile time.
extern const std::array<uint8_t, 65536> scaledLog2Table;

// Probability (0..4095) of a stretched value d in -2048..2048: one interpolation between two
// knots, clipped at the ends. d & 127 and the arithmetic d >> 7 split a negative d as two's
// complement, so -1 interpolates between knots 15 and 16 with weight 127.
constexpr int interpolatedLogistic(int d) {
    if (d > 2047) return 4095;
    if (d < -2047) return 0;
    const int w = d & 127;
    const int i = (d >> 7) + 16;
    return (logisticKnots[i] * (128 - w) + logisticKnots[i + 1] * w + 64) >> 7;
}

// interpolatedLogistic for d = -2048..2048 at index d + 2048: the mixer asks for seven values
// per bit, and one look-up is a third of the interpolation's work.
inline constexpr std::array<int16_t, 4097> logisticTable = [] {
    std::array<int16_t, 4097> t{};
    for (int d = -2048; d <= 2048; ++d) t[d + 2048] = static_cast<int16_t>(interpolatedLogistic(d));
    return t;
}();

// Probability (0..4095) of a stretched value d (any int); beyond -2047..2047 it is 0 or 4095.
constexpr int logistic(int d) {
    d = d < -2048 ? -2048 : d > 2048 ? 2048 : d;
    return logisticTable[static_cast<std::size_t>(d + 2048)];
}

// Stretched value (-2047..2047) of a 12-bit probability p (0..4095).
inline int logit(int p) { return logitTable[p]; }

// 0..255 for x in 0..65535.
inline int scaledLog2(uint32_t x) { return scaledLog2Table[x]; }

}  // namespace lumox
