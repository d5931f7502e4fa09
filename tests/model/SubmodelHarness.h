// Drives the coding state by hand, bit by bit, the way BitPredictor::update advances it, so
// that a submodel can be run and inspected without the composite model around it.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/CodingState.h"
#include "model/ModelContext.h"
#include "model/primitives/NeuralMixer.h"

namespace lumox::test {

class SubmodelHarness {
public:
    explicit SubmodelHarness(int level = 4) {
        model.createHistory(level);
        mixer.create(model.tally, 448, 1, 1, 0);
    }

    // One bit: the mixer starts a new bit, the coding state takes the bit in, then `predict`
    // (the submodels under test, in the composite model's order) adds its inputs.
    template <typename Predict>
    void feedBit(int bit, Predict&& predict) {
        mixer.learn(bit);
        advance(bit);
        predict();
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

    ModelContext model;
    NeuralMixer mixer;

private:
    // The state update of BitPredictor::update, steps 1 to 3.
    void advance(int bit) {
        CodingState& s = model.state;
        s.lastBit = bit;
        s.partialByte = s.partialByte * 2 + bit;
        if (s.partialByte >= 256) completeByte(s.partialByte - 256);
        s.bitPosition = (s.bitPosition + 1) & 7;
    }

    void completeByte(int c) {
        CodingState& s = model.state;
        model.history[static_cast<uint32_t>(s.byteCount) & model.historyMask] =
            static_cast<uint8_t>(c);
        s.byteCount += 1;
        const uint32_t k = static_cast<uint32_t>(byteClass(c));
        s.classHistory = s.classHistory * 4 + k;
        s.classHistoryMarked = s.classHistoryMarked * 4 + k;
        for (int i = 8; i >= 2; --i) s.recent[i] = s.recent[i - 1];
        s.recent[1] = c;
        uint32_t n = s.nibbleHistory;
        if (c == '.' || c == '?' || c == '!' || c == ')') {
            s.classHistoryMarked = (s.classHistoryMarked << 8) | 1023;
            s.last4PunctTwice = (s.last4PunctTwice << 8) + static_cast<uint32_t>(c);
            n = (s.nibbleHistory & ~15u) + 2;
            if (c == '.' || c == ')') s.classHistory |= 12;
            if (c != '!') s.recent[2] = '.';
        }
        s.last4PunctTwice = (s.last4PunctTwice << 8) + static_cast<uint32_t>(c);
        s.nibbleHistory = (n << 4) + (static_cast<uint32_t>(c) >> 4);
        s.last4 = (s.last4 << 8) + static_cast<uint32_t>(c);
        s.partialByte = 1;
    }
};

}  // namespace lumox::test
