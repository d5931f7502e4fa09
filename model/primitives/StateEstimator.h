// Learns, per bit-history state, the probability that the next bit is 1.
#pragma once

#include <cstdint>

#include "model/primitives/StateCheck.h"

namespace lumox {

// 256 16-bit probabilities (scale 0..65535), one per state, and the state used last.
class StateEstimator {
public:
    StateEstimator();

    // Learns `bit` for the previous state, makes `state` current and returns its 12-bit
    // probability of a 1 (0..4095).
    int predict(int bit, int state) {
        // The new state's entry is read before the old one is stored, so that the load does not
        // wait on the store; when the state stays the same, the learnt value is the answer.
        const int32_t next = probabilities[state];
        int32_t t = probabilities[current];
        t += ((bit ? 65790 : 0) - t) >> 8;
        probabilities[current] = static_cast<uint16_t>(t);
        const int32_t result = state == current ? t : next;
        current = state;
        return result >> 4;
    }

    int probabilityOf(int state) const { return probabilities[state]; }

    // The state used last is one of the 256.
    void checkState(StateCheck& check) const {
        check.within(current, 0, 255, "StateEstimator current");
    }

private:
    int32_t current = 0;
    uint16_t probabilities[256];
};

}  // namespace lumox
