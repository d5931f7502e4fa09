// A secondary estimator: corrects a stretched probability per small context by interpolating
// between 33 learned knots.
#pragma once

#include <cstdint>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"

namespace lumox {

class ProbabilityRefiner {
public:
    // contexts rows of 33 knots (16-bit probabilities), each row logistic((j - 16) * 128) * 16.
    void create(MemoryTally& tally, int contexts);

    // Learns `bit` at the knots used last, with rate `rate` (3..9), then returns the refined
    // 12-bit probability for stretched s (-2047..2047) in `context` and remembers its knots.
    int refine(int s, int context, int rate, int bit);

    int knot(int i) const { return knots[i]; }

    // Asks the cache for the knots of `context` ahead of a refine() that will use them.
    void prefetch(int context) const {
        const uint16_t* row = knots.data() + static_cast<std::size_t>(context) * 33;
        // A row is 66 bytes at an even offset, so it spans at most two 64-byte lines.
        __builtin_prefetch(row);
        __builtin_prefetch(row + 32);
    }

private:
    int32_t index = 0;
    AlignedArray<uint16_t> knots;
};

}  // namespace lumox
