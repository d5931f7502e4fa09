// The six probability refiners after the mixer, and the prediction-quality histories they read.
#pragma once

#include <cstdint>

#include "model/CodingState.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/ProbabilityRefiner.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// One per run, shared by every coder. The refiners are named by what their context holds; in
// chain order they are partial byte, byte, fair bits, class, history and quality, and they are
// created (members below, in declaration order) with 256, 32768, 32768, 131072, 65536 and
// 65536 contexts. Archives depend on the chain, the contexts and the rates.
class RefinerChain {
public:
    // With `fill` none the refiners' knots are left for a saved state to fill.
    explicit RefinerChain(MemoryTally& tally, TableFill fill = TableFill::initial);

    // Before the model predicts: records how the bit just coded had been predicted. q is the
    // coder's probability (0..4095, before the coder's own adjustment) for that bit.
    void recordQuality(int q, int bit) {
        if (good & 0x80) goodSet -= 1;
        good <<= 1;
        fair <<= 1;
        // Archives depend on this test exactly as it stands: after a 1 it measures the
        // probability that had been given to a 0.
        if (bit == 1) q ^= 4095;
        if (q >= 1820) {
            good += 1;
            goodSet += 1;
        }
        if (q >= 848) fair += 1;
    }

    // After recordQuality, with the coding state as advanced for the next bit: computes the
    // refiner contexts and starts loading their rows, so that the misses overlap the mixing.
    // The parts of the contexts that depend only on the bytes so far are computed again when
    // s.byteCount changes (recent, last4PunctTwice and classHistoryMarked change only with it).
    void prepare(const CodingState& s);

    // p0: the mixed probability (0..4095). Runs refiners 1..6 in the contexts of prepare()
    // and returns the next probability, 0..4095.
    int refine(int p0, const CodingState& s, int bit);

    // Newest bit in bit 0: set when the bit had been given at least 1820/4096.
    uint32_t goodBits() const { return good; }
    // How many of the low 8 bits of goodBits are set.
    uint32_t goodCount() const { return goodSet; }
    // Newest bit in bit 0: set when the bit had been given at least 848/4096.
    uint32_t fairBits() const { return fair; }

    // The six refiners and the quality histories they share.
    void visitState(StateVisitor& v);
    // The refiners' knots and rows, the quality count, and the byte parts that index a refiner.
    void checkState(StateCheck& check) const;

private:
    // The learning rate of refiners 2, 4, 5 and 6 (refiner 3 learns one slower, refiner 1 at 3)
    // for a run that has completed byteCount bytes: slower once the model has seen a few
    // megabytes.
    static int baseRate(int32_t byteCount);

    // The parts of the refiner contexts that stay the same for the eight bits of a byte.
    struct ByteParts {
        int32_t byteCount = -1;  // the byte count they were computed for; -1: none yet
        uint32_t byteContext = 0;
        uint32_t classHistory = 0;
        uint32_t classProduct = 0;
        uint32_t historyContext = 0;
        uint32_t quality = 0;
        uint32_t qualityProduct = 0;
    };
    void prepareByte(const CodingState& s);

    ProbabilityRefiner partialByteRefiner;
    ProbabilityRefiner fairBitsRefiner;
    ProbabilityRefiner historyRefiner;
    ProbabilityRefiner byteRefiner;
    ProbabilityRefiner classRefiner;
    ProbabilityRefiner qualityRefiner;
    uint32_t good = 0;
    uint32_t goodSet = 0;
    uint32_t fair = 0;
    // The rows (ProbabilityRefiner::rowOf their contexts) of all refiners but the first, whose
    // context is the partial byte.
    int32_t byteRow = 0;
    int32_t fairBitsRow = 0;
    int32_t classRow = 0;
    int32_t historyRow = 0;
    int32_t qualityRow = 0;
    ByteParts byteParts;
};

}  // namespace lumox
