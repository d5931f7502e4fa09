// 64-byte buckets of seven checksummed 7-byte slots of bit-history states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Bucket layout: bytes 0..13 seven 16-bit checksums; byte 14 recency (low nibble the slot used
// last, high nibble the one before, 15 none); bytes 15 + 7j .. 21 + 7j slot j.
struct alignas(64) Bucket {
    uint8_t bytes[64];
};
static_assert(sizeof(Bucket) == 64);

class BucketHashTable {
public:
    // bucketCount a power of two.
    void create(MemoryTally& tally, uint32_t bucketCount);

    Bucket& bucket(uint32_t i) { return buckets[i]; }
    const Bucket& bucketAt(uint32_t i) const { return buckets[i]; }
    uint32_t mask() const { return bucketMask; }

    // The slot (7 bytes) for `checksum` in `bucket`, replacing the lowest-priority slot that is
    // neither of the two most recently used when the checksum is not there.
    static uint8_t* find(Bucket& bucket, uint16_t checksum);

    void visitState(StateVisitor& v) { v.array(buckets); }

private:
    AlignedArray<Bucket, 64> buckets;
    uint32_t bucketMask = 0;
};

}  // namespace lumox
