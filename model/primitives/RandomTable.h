// The lagged-Fibonacci word source behind the probabilistic damping of bit histories.
#pragma once

#include <cstdint>

#include "model/primitives/StateVisitor.h"

namespace lumox {

// One instance per run; its index only grows and is used masked to 6 bits.
class RandomTable {
public:
    RandomTable();

    // word[i] = word[i - 24] XOR word[i + 9], indices modulo 64, for the incremented index i.
    // The index is stepped in unsigned arithmetic: a long run may wrap it, and only its low six
    // bits are ever used.
    uint32_t next() {
        const uint32_t i = static_cast<uint32_t>(index) + 1;
        index = static_cast<int32_t>(i);
        words[i & 63] = words[(i - 24) & 63] ^ words[(i + 9) & 63];
        return words[i & 63];
    }

    uint32_t word(int i) const { return words[i & 63]; }
    int32_t position() const { return index; }

    void visitState(StateVisitor& v);

private:
    uint32_t words[64];
    int32_t index = 0;
};

}  // namespace lumox
