// A directly indexed table of adaptive 16-bit probabilities, one per (context, partial byte).
#pragma once

#include <cstdint>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/NumericTables.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

class DirectProbabilityTable {
public:
    // n: a power of two, at least 256. Every entry starts at 32768 (unless `fill` says none).
    void create(MemoryTally& tally, uint32_t n, TableFill fill = TableFill::initial);

    // base = (x << 8) & (n - 256): only as many context bits survive as the table has rows.
    void setContext(uint32_t x) {
        base = (x << 8) & (entries.size() - 256);
        __builtin_prefetch(&entries[base]);
    }

    // Learns `bit` for the current entry, moves to base + partialByte and returns the new
    // entry's stretched probability / 4 as one mixer input.
    int predict(int bit, int partialByte) {
        int32_t t = entries[current];
        t += (bit * 65536 - t + 256) >> 9;
        entries[current] = static_cast<uint16_t>(t);
        current = base + static_cast<uint32_t>(partialByte);
        // The next bit's entry is one of the two at 2 * partialByte (one line): asked for now,
        // a bit ahead. The first bit of the next byte is in a row of its own (setContext).
        if (partialByte < 128) __builtin_prefetch(&entries[base + 2 * partialByte]);
        return logit(entries[current] >> 4) >> 2;
    }

    uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
    int entry(uint32_t i) const { return entries[i]; }

    void visitState(StateVisitor& v) {
        v.array(entries);
        v.value(base);
        v.value(current);
    }
    // The row is one setContext() can choose, and the entry lies in the table.
    void checkState(StateCheck& check) const {
        check.require(base % 256 == 0 && base < entries.size(), "DirectProbabilityTable base",
                      &base);
        check.require(current < entries.size(), "DirectProbabilityTable current", &current);
    }

private:
    AlignedArray<uint16_t> entries;
    uint32_t base = 0;
    uint32_t current = 0;
};

}  // namespace lumox
