// Seeds the 64-word lagged-Fibonacci table.
#include "model/primitives/RandomTable.h"

namespace lumox {

// The two seeds and the recurrence fix every word the bit-history damping will ever draw, so
// compressor and decompressor see the same sequence.
RandomTable::RandomTable() {
    words[0] = 123456789;
    words[1] = 987654321;
    for (int i = 2; i < 64; ++i) words[i] = ((words[i - 2] * 23u) >> 4) + words[i - 1] * 11u;
}

void RandomTable::visitState(StateVisitor& v) {
    static_assert(sizeof(RandomTable) == sizeof words + sizeof index,
                  "RandomTable changed: walk the new member here");
    v.value(words);
    v.value(index);
}

}  // namespace lumox
