// The 253-state bit-history machine: one byte stands for approximate (zeros, ones) counts.
#pragma once

#include <cstdint>

#include "model/primitives/RandomTable.h"

namespace lumox {

struct BitHistoryState {
    uint8_t next0;  // state after a 0
    uint8_t next1;  // state after a 1
    uint8_t zeros;  // zeros the state stands for (at most 41)
    uint8_t ones;   // ones the state stands for (at most 41)
};

class BitHistoryTable {
public:
    // Steps into states from here up are damped; the archives depend on the bound.
    static constexpr int firstDampedState = 204;

    static const BitHistoryState states[256];

    // Next state after `bit`, with the damping of states 204 and up: a step into state s >= 204
    // consumes one random word and survives only with probability 2^-(32 - ((452 - s) >> 3)),
    // otherwise it lands four states lower.
    static int advance(int state, int bit, RandomTable& random) {
        return damped(bit ? states[state].next1 : states[state].next0, random);
    }

    // The damping of advance() alone, for a caller that has looked up the next state itself.
    static int damped(int next, RandomTable& random) {
        if (next >= firstDampedState) {
            const uint32_t r = random.next() << ((452 - next) >> 3);
            if (r != 0) next -= 4;
        }
        return next;
    }

    static int zeros(int state) { return states[state].zeros; }
    static int ones(int state) { return states[state].ones; }
};

}  // namespace lumox
