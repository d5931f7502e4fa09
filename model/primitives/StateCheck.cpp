// The scan of a table's entries against their bound: data, not code per table, so that one loop
// serves every table (and the fuzz build can leave this loop out of its coverage tracing, which
// would cost more than the scan itself).
#include "model/primitives/StateCheck.h"

#include <cstring>

namespace lumox {

namespace {

// Whether the `Word` at byte `offset` of every entry in [begin, end) keeps `b`.
template <typename Word>
bool entriesKeep(const uint8_t* first, std::size_t begin, std::size_t end,
                 const StateCheck::EntryBound& b) {
    const uint64_t mask = (uint64_t{1} << b.bits) - 1;
    const bool whole = b.bits == 8 * static_cast<int>(sizeof(Word));
    bool all = true;
    for (std::size_t i = begin; i < end; ++i) {
        Word word;
        std::memcpy(&word, first + i * b.stride + b.offset, sizeof word);
        const int64_t value =
            whole ? static_cast<int64_t>(word)
                  : static_cast<int64_t>((static_cast<uint64_t>(word) >> b.shift) & mask);
        all &= (value >= b.low && value <= b.high) || value == b.also;
    }
    return all;
}

}  // namespace

bool StateCheck::TableCheck::keeps(std::size_t begin, std::size_t end) const {
    switch (bound.width) {
        case 1:
            return bound.isSigned ? entriesKeep<int8_t>(first, begin, end, bound)
                                  : entriesKeep<uint8_t>(first, begin, end, bound);
        case 2:
            return bound.isSigned ? entriesKeep<int16_t>(first, begin, end, bound)
                                  : entriesKeep<uint16_t>(first, begin, end, bound);
        default:
            return bound.isSigned ? entriesKeep<int32_t>(first, begin, end, bound)
                                  : entriesKeep<uint32_t>(first, begin, end, bound);
    }
}

}  // namespace lumox
