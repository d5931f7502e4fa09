// Creation of a directly indexed probability table.
#include "model/primitives/DirectProbabilityTable.h"

#include <algorithm>

namespace lumox {

// Allocates the n entries against the tally and, for an initial fill, starts them at even odds.
void DirectProbabilityTable::create(MemoryTally& tally, uint32_t n, TableFill fill) {
    static_assert(sizeof(void*) != 8 || sizeof(DirectProbabilityTable) == 48,
                  "DirectProbabilityTable changed: walk its new member in visitState (and bound it "
                  "in checkState)");
    entries.create(tally, n);
    if (fill == TableFill::initial) std::fill_n(entries.data(), n, static_cast<uint16_t>(32768));
    // predict() trains entries[current] before it moves on, so current needs a valid index from
    // the very first call.
    base = 0;
    current = 0;
}

}  // namespace lumox
