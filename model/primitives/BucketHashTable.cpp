// Creation of the bucket array and the replacement of a slot on a miss; the look-ups that find a
// slot are inline in the header.
#include "model/primitives/BucketHashTable.h"

#include <algorithm>

namespace lumox {

void BucketHashTable::create(MemoryTally& tally, uint32_t bucketCount) {
    buckets.create(tally, bucketCount);
    bucketMask = bucketCount - 1;
}

uint8_t* BucketHashTable::replace(uint8_t* bytes, uint16_t checksum) {
    // The two slots used last are never replaced; among the others the smallest first state
    // (the least-seen context) goes, the lowest slot number on a tie: the smallest
    // (priority, slot) pair, found without data-dependent branches.
    const int recency = bytes[recencyByte];
    const int last = recency & 15;
    const int beforeLast = recency >> 4;
    const uint32_t excluded = (1u << last) | (1u << beforeLast);
    // Key: priority, then slot number; an excluded slot's key lies above every eligible one.
    const auto key = [&](int j) {
        return (((excluded >> j) & 1) << 11) | (uint32_t{slotAt(bytes, j)[0]} << 3) |
               static_cast<uint32_t>(j);
    };
    const uint32_t best = std::min({key(0), key(1), key(2), key(3), key(4), key(5), key(6)});
    const int victim = static_cast<int>(best & 7);
    // Replacing forgets the slot used before: the recency byte says "none" for it.
    bytes[recencyByte] = static_cast<uint8_t>(0xF0 | victim);
    std::memcpy(bytes + 2 * victim, &checksum, 2);
    uint8_t* slot = slotAt(bytes, victim);
    std::memset(slot, 0, slotBytes);
    return slot;
}

}  // namespace lumox
