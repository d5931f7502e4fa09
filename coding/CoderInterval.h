// The interval both directions of the arithmetic coder narrow: one split, one renormalisation,
// so the encoder and the decoder cannot disagree on a bit.
#pragma once

#include <cstdint>

namespace lumox {

// Probabilities are 12-bit: 0..4095 is the chance, in 4096ths, that the next bit is 1.
constexpr int probabilityBits = 12;
constexpr uint32_t probabilityOne = 1u << probabilityBits;

struct CoderInterval {
    // The last value that codes a 1; [low, mid] codes 1, (mid, high] codes 0. A probability
    // below one half is raised by one 4096th, so that no probability empties either side:
    // every archive is coded with this exact split.
    uint32_t split(int32_t probability) const {
        const uint32_t q = static_cast<uint32_t>(probability);
        const uint32_t p = q < probabilityOne / 2 ? q + 1 : q;
        const uint32_t range = high - low;
        return low + (range >> probabilityBits) * p +
               (((range & (probabilityOne - 1)) * p) >> probabilityBits);
    }

    void narrow(int bit, uint32_t mid) {
        if (bit) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }

    // While the top bytes agree, that byte is settled: it is written (or was read) and the
    // interval shifted out by 8 bits.
    bool topByteSettled() const { return ((low ^ high) & 0xFF000000u) == 0; }
    uint32_t topByte() const { return high >> 24; }
    void shift() {
        low <<= 8;
        high = (high << 8) + 255;
    }

    uint32_t low = 0;
    uint32_t high = 0xFFFFFFFFu;
};

}  // namespace lumox
