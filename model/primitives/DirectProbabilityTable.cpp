// Creation of a directly indexed probability table.
#include "model/primitives/DirectProbabilityTable.h"

#include <algorithm>

namespace lumox {

void DirectProbabilityTable::create(MemoryTally& tally, uint32_t n) {
    entries.create(tally, n);
    std::fill_n(entries.data(), n, static_cast<uint16_t>(32768));  // even odds
    base = 0;
    current = 0;
}

}  // namespace lumox
