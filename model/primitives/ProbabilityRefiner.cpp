// Creation, learning and interpolation of a probability refiner.
#include "model/primitives/ProbabilityRefiner.h"

#include <cstring>

#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// The identity row: knot j holds logistic((j - 16) * 128) in 16-bit scale, so a fresh refiner
// returns (almost) its input's own probability. The end knots sit at -2048 and 2048, where
// logistic clips to 0 and 4095.
constexpr uint16_t initialKnot(int j) {
    return static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
}

static_assert(initialKnot(0) == 0 && initialKnot(16) == 32752 && initialKnot(32) == 65520);

}  // namespace

void ProbabilityRefiner::create(MemoryTally& tally, int contexts, TableFill fill) {
    static_assert(sizeof(void*) != 8 || sizeof(ProbabilityRefiner) == 48,
                  "ProbabilityRefiner changed: walk its new member in visitState (and bound it in "
                  "checkState)");
    const std::size_t n = static_cast<std::size_t>(contexts) * knotsPerContext;
    knots.create(tally, n);
    index = 0;
    if (fill == TableFill::none) return;
    // Every row starts the same: build one, then copy it (a division per knot of 21 MB of rows
    // was a noticeable part of each run's start-up).
    uint16_t row[knotsPerContext];
    for (int j = 0; j < knotsPerContext; ++j) row[j] = initialKnot(j);
    for (int c = 0; c < contexts; ++c) {
        std::memcpy(knots.data() + static_cast<std::size_t>(c) * knotsPerContext, row, sizeof row);
    }
    index = 0;
}

}  // namespace lumox
