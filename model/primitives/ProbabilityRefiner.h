// A secondary estimator: corrects a stretched probability per small context by interpolating
// between 33 learned knots.
#pragma once

#include <cstdint>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

class ProbabilityRefiner {
public:
    static constexpr int knotsPerContext = 33;

    // contexts rows of 33 knots (16-bit probabilities), each row logistic((j - 16) * 128) * 16
    // (or left for a saved state to fill).
    void create(MemoryTally& tally, int contexts, TableFill fill = TableFill::initial);

    // Learns `bit` at the knots used last, with rate `rate` (3..9), then returns the refined
    // 12-bit probability for stretched s (-2047..2047) in `context` and remembers its knots.
    int refine(int s, int context, int rate, int bit) {
        return refineRow(s, rowOf(context), rate, bit);
    }

    // The index of the first knot of `context`, as refineRow() and prefetchRow() take it.
    static int rowOf(int context) { return context * knotsPerContext; }

    // refine() in the context whose row starts at knot `row`.
    int refineRow(int s, int row, int rate, int bit) {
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
        // (two's complement, so -2047 gives knots 0 and 1 with weight 1). The interpolation
        // knots[i] * (128 - w) + knots[i + 1] * w is written with one multiplication.
        const int i = ((s + 2048) >> 7) + row;
        const int w = s & 127;
        index = i;
        const int32_t low = knots[i];
        return ((low << 7) + (int32_t{knots[i + 1]} - low) * w) >> 11;
    }

    int knot(int i) const { return knots[i]; }

    void visitState(StateVisitor& v) {
        v.value(index);
        v.array(knots);
    }
    // The knots used last are a pair that refineRow() can have chosen: two of one row.
    void checkState(StateCheck& check) const {
        check.require(index >= 0 && static_cast<std::size_t>(index) + 1 < knots.size() &&
                          index % knotsPerContext < knotsPerContext - 1,
                      "ProbabilityRefiner index", &index);
    }
    // Whether `row` is the first knot of one of the contexts.
    bool isRow(int32_t row) const {
        return row >= 0 && static_cast<std::size_t>(row) < knots.size() &&
               row % knotsPerContext == 0;
    }

    // Asks the cache for the knots of the row that starts at knot `row` (see rowOf) ahead of a
    // refineRow() that will use them.
    void prefetchRow(int row) const {
        const uint16_t* first = knots.data() + row;
        // A row is 66 bytes at an even offset, so it spans at most two 64-byte lines.
        __builtin_prefetch(first);
        __builtin_prefetch(first + 32);
    }

private:
    int32_t index = 0;
    AlignedArray<uint16_t> knots;
};

}  // namespace lumox
