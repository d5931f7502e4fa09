// The six probability refiners after the mixer, and the prediction-quality histories they read.
#pragma once

#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/ProbabilityRefiner.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// One per run, shared by every coder. Refiner k is numbered by its place in the chain; they
// are created in the order 1, 3, 5, 2, 4, 6 with 256, 32768, 32768, 131072, 65536 and 65536
// contexts.
class RefinerChain {
public:
    // With `fill` none the refiners' knots are left for a saved state to fill.
    explicit RefinerChain(MemoryTally& tally, TableFill fill = TableFill::initial);

    // Before the model predicts: records how the bit just coded had been predicted. q is the
    // coder's probability (0..4095, before the coder's own adjustment) for that bit.
    void recordQuality(int q, int bit);

    // After recordQuality, with the coding state as advanced for the next bit: computes the
    // refiner contexts and starts loading their rows, so that the misses overlap the mixing.
    void prepare(const CodingState& s);

    // p0: the mixed probability (0..4095). Runs refiners 1..6 in the contexts of prepare()
    // and returns the next probability, 0..4095.
    int refine(int p0, const CodingState& s);

    // Newest bit in bit 0: set when the bit had been given at least 1820/4096.
    uint32_t goodBits() const { return good; }
    // How many of the low 8 bits of goodBits are set.
    uint32_t goodCount() const { return goodSet; }
    // Newest bit in bit 0: set when the bit had been given at least 848/4096.
    uint32_t fairBits() const { return fair; }

    // The six refiners and the quality histories they share.
    void visitState(StateVisitor& v);

private:
    // The learning rate of refiners 2, 4, 5 and 6 (refiner 3 learns one slower, refiner 1 at 3)
    // for a run that has completed byteCount bytes: slower once the model has seen a few
    // megabytes.
    static int baseRate(int32_t byteCount);

    ProbabilityRefiner refiner1;
    ProbabilityRefiner refiner3;
    ProbabilityRefiner refiner5;
    ProbabilityRefiner refiner2;
    ProbabilityRefiner refiner4;
    ProbabilityRefiner refiner6;
    uint32_t good = 0;
    uint32_t goodSet = 0;
    uint32_t fair = 0;
    uint32_t x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0;  // contexts of refiners 2..6
};

}  // namespace lumox
