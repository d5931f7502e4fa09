// Byte count of every model array alive, and its high-water mark for the statistics line.
#pragma once

#include <cstdint>

namespace lumox {

// Counts are 64-bit: at level 9 the tables pass 2^31 bytes, which a 32-bit count cannot hold.
struct MemoryTally {
    int64_t current = 0;
    int64_t peak = 0;

    void add(int64_t bytes) {
        current += bytes;
        if (current > peak) peak = current;
    }
};

}  // namespace lumox
