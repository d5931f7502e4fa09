// Drives the whole model through BitPredictor, the way the arithmetic coder does, and measures
// what the predictions would cost; no coder or files involved.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "model/BitPredictor.h"
#include "model/ModelContext.h"
#include "model/ModelTables.h"

namespace lumox::test {

class PredictorDriver {
public:
    // The predictor is made once the level is fixed, as in a run.
    explicit PredictorDriver(int level) : predictor(withLevel(model, level)) {}

    // The coder's part of one bit: code it, then update. Returns the cost in bits of coding it
    // with the probability the coder would have used.
    double feedBit(int bit) {
        const int q = predictor.probability();
        const int p = q < 2048 ? q + 1 : q;
        predictor.update(bit);
        return -std::log2(bit ? p / 4096.0 : 1.0 - p / 4096.0);
    }

    double feedByte(int c) {
        double cost = 0;
        for (int i = 7; i >= 0; --i) cost += feedBit((c >> i) & 1);
        return cost;
    }

    double feed(std::string_view bytes) {
        double cost = 0;
        for (unsigned char c : bytes) cost += feedByte(c);
        return cost;
    }

    CompositeModel& composite() { return model.tables->composite; }
    // Mixer input i as added for the bit about to be predicted.
    int input(int i) { return composite().neuralMixer().input(i); }

    ModelContext model;
    BitPredictor predictor;

private:
    static ModelContext& withLevel(ModelContext& m, int level) {
        m.createHistory(level);
        return m;
    }
};

}  // namespace lumox::test
