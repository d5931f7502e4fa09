// Runs of long contexts in 4-byte entries, searched in windows of seven with move-to-front.
#pragma once

#include <cstdint>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Entry: bytes 0..1 a 16-bit checksum, byte 2 the run count (0 = empty), byte 3 the run byte.
class RunHashTable {
public:
    // entries: a power of two; six spare entries follow the last one.
    void create(MemoryTally& tally, uint32_t entries);

    // The entry for hash h, moved to the front of its window (a pointer to its 4 bytes).
    uint8_t* find(uint32_t h);

    // Asks the cache for the window that find(h) will search (28 bytes, at most two lines).
    void prefetch(uint32_t h) const {
        const uint8_t* start = storage.data() + static_cast<std::size_t>((h * 7) & mask) * 4;
        __builtin_prefetch(start);
        __builtin_prefetch(start + 27);
    }

    // The entries as bytes, for a holder that keeps a pointer to one as an offset.
    uint8_t* data() { return storage.data(); }
    std::size_t bytes() const { return storage.size(); }

    void visitState(StateVisitor& v) { v.array(storage); }

    // The entry that find() can have returned at byte `offset` of the entries (the start of a
    // window), or null: how a holder's saved offset is taken back.
    uint8_t* entryAt(uint32_t offset) {
        return offset % 4 == 0 && offset / 4 <= mask ? storage.data() + offset : nullptr;
    }

private:
    AlignedArray<uint8_t, 64> storage;
    uint32_t mask = 0;
};

}  // namespace lumox
