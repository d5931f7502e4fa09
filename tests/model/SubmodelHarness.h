// Drives the coded history by hand, bit by bit, the way BitPredictor::update advances it, so
// that a submodel can be run and inspected without the model around it: the harness holds only
// what a submodel is given (the history it reads, what its tables are created with) and a mixer.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/CodedHistory.h"
#include "model/LevelTable.h"
#include "model/TableSetup.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/NeuralMixer.h"
#include "model/primitives/RandomTable.h"

namespace lumox::test {

class SubmodelHarness {
public:
    explicit SubmodelHarness(int modelLevel = 4) : level(modelLevel) {
        history.create(tally, levelSizes(level).historyBytes);
        mixer.create(tally, 448, 1, 1, 0);
    }

    // What a submodel under test creates its tables with.
    TableSetup setup() {
        return TableSetup{tally, random, bestMixerKernel(), level, TableFill::initial};
    }

    // One bit: the mixer starts a new bit, the coding state takes the bit in, then
    // `predict(bit)` (the submodels under test, in the composite model's order) adds its inputs.
    template <typename Predict>
    void feedBit(int bit, Predict&& predict) {
        mixer.learn(bit);
        history.advance(bit);
        predict(bit);
    }

    // Eight bits, most significant first; afterwards the state is at bit position 0 and the
    // submodels have taken the byte in.
    template <typename Predict>
    void feedByte(int c, Predict&& predict) {
        for (int i = 7; i >= 0; --i) feedBit((c >> i) & 1, predict);
    }

    template <typename Predict>
    void feed(std::string_view bytes, Predict&& predict) {
        for (unsigned char c : bytes) feedByte(c, predict);
    }

    // Feeds the 8 bits of `c` and says how firmly the inputs from `first` on leaned towards
    // them before each bit came: the sum of the inputs, with the sign that favours the bit,
    // added over the 8 bits (large when the submodel foresaw the byte, negative when it expected
    // another).
    template <typename First, typename Predict>
    int64_t leanTowards(int c, First&& first, Predict&& predict) {
        int64_t lean = 0;
        for (int i = 7; i >= 0; --i) {
            const int bit = (c >> i) & 1;
            int64_t sum = 0;
            for (int k = first(); k < mixer.addedInputs(); ++k) sum += mixer.input(k);
            lean += bit == 1 ? sum : -sum;
            feedBit(bit, predict);
        }
        return lean;
    }

    int32_t level;
    MemoryTally tally;
    RandomTable random;
    CodedHistory history;
    NeuralMixer mixer;
};

}  // namespace lumox::test
