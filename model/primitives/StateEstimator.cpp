// Initial probabilities of a state estimator, derived from the counts each state stands for.
#include "model/primitives/StateEstimator.h"

#include <algorithm>
#include <array>

#include "model/primitives/BitHistoryTable.h"

namespace lumox {

namespace {

// (ones + 1) / (zeros + ones + 2) scaled to 16 bits, except that a state which has seen only one
// kind of bit counts it 128 times over: such a context is taken to be nearly deterministic from
// the start (one zero gives 504, one one 65031). Unused states 253..255 start at 32768 like the
// empty history.
std::array<uint16_t, 256> buildInitialProbabilities() {
    std::array<uint16_t, 256> table{};
    for (int s = 0; s < 256; ++s) {
        uint32_t zeros = BitHistoryTable::zeros(s);
        uint32_t ones = BitHistoryTable::ones(s);
        if (zeros == 0) ones *= 128;
        if (ones == 0) zeros *= 128;
        table[s] = static_cast<uint16_t>(((ones + 1) * 65536) / (zeros + ones + 2));
    }
    return table;
}

}  // namespace

StateEstimator::StateEstimator() {
    // Built on first construction, not at load time, so it never depends on the order in which
    // the state table and other files' statics are initialised.
    static const std::array<uint16_t, 256> initial = buildInitialProbabilities();
    std::copy(initial.begin(), initial.end(), probabilities);
}

}  // namespace lumox
