// Creation, learning and interpolation of a probability refiner.
#include "model/primitives/ProbabilityRefiner.h"

#include <cstring>

#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

constexpr int knotsPerContext = 33;

// The identity row: knot j holds logistic((j - 16) * 128) in 16-bit scale, so a fresh refiner
// returns (almost) its input's own probability. The end knots sit at -2048 and 2048, where
// logistic clips to 0 and 4095.
constexpr uint16_t initialKnot(int j) {
    return static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
}

static_assert(initialKnot(0) == 0 && initialKnot(16) == 32752 && initialKnot(32) == 65520);

}  // namespace

void ProbabilityRefiner::create(MemoryTally& tally, int contexts) {
    const std::size_t n = static_cast<std::size_t>(contexts) * knotsPerContext;
    knots.create(tally, n);
    // Every row starts the same: build one, then copy it (a division per knot of 21 MB of rows
    // was a noticeable part of each run's start-up).
    uint16_t row[knotsPerContext];
    for (int j = 0; j < knotsPerContext; ++j) row[j] = initialKnot(j);
    for (int c = 0; c < contexts; ++c) {
        std::memcpy(knots.data() + static_cast<std::size_t>(c) * knotsPerContext, row, sizeof row);
    }
    index = 0;
}

int ProbabilityRefiner::refine(int s, int context, int rate, int bit) {
    // The bit of the previous call is learnt now, at the knots that call used, with the rate
    // given now. The target after a 1 is 65536 + 2^rate - 2 rather than 65535, so that the
    // rounded-down step still reaches 65535 and never passes it; after a 0 the step
    // -ceil(knot / 2^rate) stops at 0.
    const int32_t target = (bit << 16) + (bit << rate) - 2 * bit;
    for (int k = index; k <= index + 1; ++k) {
        const int32_t knot = knots[k];
        knots[k] = static_cast<uint16_t>(knot + ((target - knot) >> rate));
    }

    // s in -2047..2047 falls between knots (s + 2048) >> 7 and the next, with weight s & 127
    // (two's complement, so -2047 gives knots 0 and 1 with weight 1).
    const int i = ((s + 2048) >> 7) + context * knotsPerContext;
    const int w = s & 127;
    index = i;
    return (knots[i] * (128 - w) + knots[i + 1] * w) >> 11;
}

}  // namespace lumox
