// Slot look-up and replacement inside one 64-byte bucket.
#include "model/primitives/BucketHashTable.h"

#include <algorithm>
#include <cstring>

#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bits 2j and 2j + 1 set when checksum j equals c, for j = 0..6.
uint32_t matchMask(const uint8_t* bytes, uint16_t c) {
#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
    // Bytes 14 and 15 (recency, first slot byte) are loaded too and masked off.
    const __m128i line = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i equal = _mm_cmpeq_epi16(line, _mm_set1_epi16(static_cast<int16_t>(c)));
    return static_cast<uint32_t>(_mm_movemask_epi8(equal)) & 0x3FFF;
#else
    uint32_t mask = 0;
    for (int j = 0; j < slotCount; ++j) {
        if (checksumAt(bytes, j) == c) mask |= 3u << (2 * j);
    }
    return mask;
#endif
}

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
    if (checksumAt(bytes, last) == checksum) return slotAt(bytes, last);

    // Two mask bits per checksum that matches; the lowest matching slot is the one found.
    const uint32_t matches = matchMask(bytes, checksum);
    if (matches != 0) {
        const int j = __builtin_ctz(matches) >> 1;
        bytes[recencyByte] = static_cast<uint8_t>((last << 4) | j);
        return slotAt(bytes, j);
    }

    // The two slots used last are never replaced; among the others the smallest first state
    // (the least-seen context) goes, the lowest slot number on a tie: the smallest
    // (priority, slot) pair, found without data-dependent branches.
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
