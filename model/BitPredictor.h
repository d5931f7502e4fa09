// What the arithmetic coder talks to: the probability of the next bit, and update() after it.
#pragma once

#include <cstdint>

#include "model/ModelContext.h"

namespace lumox {

// One per coder. Its only state of its own is `probability`; everything it learns lives in
// the shared ModelContext, so the priming coder trains the archive coder's model.
class BitPredictor {
public:
    explicit BitPredictor(ModelContext& shared) : model(&shared) {}

    // 0..4095, the chance that the next bit is 1; 2048 for the first bit of every coder.
    int32_t probability = 2048;

    // Called once the bit has been stored as model.state.lastBit.
    void update();

    ModelContext& context() { return *model; }

private:
    ModelContext* model;
};

}  // namespace lumox
