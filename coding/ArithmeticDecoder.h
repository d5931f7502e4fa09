// Binary arithmetic decoder, the mirror of ArithmeticEncoder over the same interval.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/CoderInterval.h"

namespace lumox {

class ArithmeticDecoder {
public:
    // Reads the first 4 bytes of the stream; a shorter stream reads as if padded with 255.
    explicit ArithmeticDecoder(FILE* stream) : file(stream) {
        for (int i = 0; i < 4; ++i) window = (window << 8) + readByte();
    }

    // The next bit, given the chance (0..4095) that it is 1.
    int decode(int32_t probability) {
        const uint32_t mid = interval.split(probability);
        const int bit = window <= mid ? 1 : 0;
        interval.narrow(bit, mid);
        while (interval.topByteSettled()) {
            interval.shift();
            window = (window << 8) + readByte();
        }
        return bit;
    }

    // Reads that found the end of the stream (each read as 255). The encoder's flush leaves at
    // most 3 to be read so; more mean the stream was cut off.
    int64_t bytesPastEnd() const { return pastEnd; }
    uint32_t windowValue() const { return window; }

private:
    uint32_t readByte() {
        const int c = getc_unlocked(file);
        if (c == EOF) [[unlikely]] {
            pastEnd += 1;
            return 255;
        }
        return static_cast<uint32_t>(c);
    }

    CoderInterval interval;
    FILE* file;
    uint32_t window = 0;
    int64_t pastEnd = 0;
};

}  // namespace lumox
