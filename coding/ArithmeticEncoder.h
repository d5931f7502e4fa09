// Binary arithmetic encoder over a 32-bit range without carry propagation.
#pragma once

#include <cstdint>

#include "coding/CoderInterval.h"
#include "text/ByteStream.h"

namespace lumox {

class ArithmeticEncoder {
public:
    // Writes the settled bytes to `out`: the archive's file, a segment's buffer, or nothing at
    // all when only the model's learning matters (priming).
    explicit ArithmeticEncoder(ByteSink& out) : output(out) {}

    // `probability` (0..4095) is the chance that `bit` is 1.
    void encode(int bit, int32_t probability) {
        interval.narrow(bit, interval.split(probability));
        while (interval.topByteSettled()) {
            output.put(static_cast<int>(interval.topByte()));
            interval.shift();
        }
    }

    // After the last bit: the top byte of `low`, which with the 255s a decoder reads past the
    // end lies inside the final interval.
    void flush() { output.put(static_cast<int>(interval.low >> 24)); }

    uint32_t lowBound() const { return interval.low; }
    uint32_t highBound() const { return interval.high; }

private:
    CoderInterval interval;
    ByteSink& output;
};

}  // namespace lumox
