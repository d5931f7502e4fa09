// Slot look-up and replacement inside one 64-byte bucket.
#include "model/primitives/BucketHashTable.h"

#include <cstring>

namespace lumox {

namespace {

constexpr int slotCount = 7;
constexpr int recencyByte = 14;
constexpr int firstSlotByte = 15;
constexpr int slotBytes = 7;
static_assert(firstSlotByte + slotCount * slotBytes == sizeof(Bucket));

uint16_t checksumAt(const uint8_t* bytes, int j) {
    uint16_t c;
    std::memcpy(&c, bytes + 2 * j, 2);
    return c;
}

uint8_t* slotAt(uint8_t* bytes, int j) { return bytes + firstSlotByte + slotBytes * j; }

}  // namespace

void BucketHashTable::create(MemoryTally& tally, uint32_t bucketCount) {
    buckets.create(tally, bucketCount);
    bucketMask = bucketCount - 1;
}

uint8_t* BucketHashTable::find(Bucket& bucket, uint16_t checksum) {
    uint8_t* bytes = bucket.bytes;
    const int recency = bytes[recencyByte];
    // The low nibble is always a slot number once the bucket has been used (and 0 before).
    const int last = recency & 15;
    const int beforeLast = recency >> 4;
    if (checksumAt(bytes, last) == checksum) return slotAt(bytes, last);

    int victim = 0;
    int lowest = 65535;
    for (int j = 0; j < slotCount; ++j) {
        if (checksumAt(bytes, j) == checksum) {
            bytes[recencyByte] = static_cast<uint8_t>((last << 4) | j);
            return slotAt(bytes, j);
        }
        // The two slots used last are never replaced; among the others the smallest first
        // state (the least-seen context) goes, the lowest slot number on a tie.
        const int priority = slotAt(bytes, j)[0];
        if (j != last && j != beforeLast && priority < lowest) {
            lowest = priority;
            victim = j;
        }
    }
    // Replacing forgets the slot used before: the recency byte says "none" for it.
    bytes[recencyByte] = static_cast<uint8_t>(0xF0 | victim);
    std::memcpy(bytes + 2 * victim, &checksum, 2);
    uint8_t* slot = slotAt(bytes, victim);
    std::memset(slot, 0, slotBytes);
    return slot;
}

}  // namespace lumox
