// What the arithmetic coder talks to: the probability of the next bit, and update(bit) after it.
#pragma once

#include <cstdint>

#include "model/ModelContext.h"

namespace lumox {

struct ModelTables;

// One per coder. Its only state of its own is the probability; everything it learns lives in
// the shared ModelContext, so the priming coder trains the archive coder's model. The model's
// tables must exist (the level is fixed) before a predictor is made.
class BitPredictor {
public:
    explicit BitPredictor(ModelContext& shared);

    // 0..4095, the chance that the next bit is 1; 2048 for the first bit of every coder, as
    // every archive was coded.
    int32_t probability() const { return prediction; }

    // Takes in the bit just coded and predicts the next.
    void update(int bit);

private:
    ModelContext* model;
    ModelTables* tables;
    int32_t prediction = 2048;
};

}  // namespace lumox
