// Every table size that depends on the compression level, in one place.
#pragma once

#include <cstdint>

namespace lumox {

struct LevelSizes {
    uint64_t historyBytes;        // the history of coded bytes: 2^(19 + level)
    uint64_t orderTableBytes;     // order-n ContextStateTable: 2^(21 + level)
    uint32_t runTableEntries[3];  // 2^(12 + level), 2^(12 + level), 2^(13 + level)
    uint32_t matchPositions;      // match submodel position table: 2^(16 + level)
    uint64_t wordTableBytes;      // word submodel: 2^(22 + level); 2^31 at level 9
    uint64_t maskedTableBytes;    // masked-context submodel: 2^(17 + level)
    // A saved primed model (the model cache) keeps its tables as they are instead of
    // zstd-compressed: at level 4, the default, whose 148 MB then load with a third of the CPU
    // time of decompressing them. The other levels' take a fraction of the space.
    bool savedTablesRaw;
};

constexpr LevelSizes levelSizes(int level) {
    return LevelSizes{
        uint64_t{1} << (19 + level),
        uint64_t{1} << (21 + level),
        {uint32_t{1} << (12 + level), uint32_t{1} << (12 + level), uint32_t{1} << (13 + level)},
        uint32_t{1} << (16 + level),
        uint64_t{1} << (22 + level),
        uint64_t{1} << (17 + level),
        level == 4,
    };
}

// Levels 4 and up run the word, masked-context and short-memory submodels.
constexpr int firstTextModelLevel = 4;

// Level 0 stores every byte as it is: no model, no coder, no priming that changes anything.
constexpr bool storesPlainly(int32_t level) { return level == 0; }

}  // namespace lumox
