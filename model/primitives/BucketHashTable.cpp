// Creation of the bucket array and the replacement of a slot on a miss; the look-ups that find a
// slot are inline in the header.
#include "model/primitives/BucketHashTable.h"

#include <algorithm>

namespace lumox {

void BucketHashTable::create(MemoryTally& tally, uint32_t bucketCount) {
    buckets.create(tally, bucketCount);
    bucketMask = bucketCount - 1;
}

int BucketHashTable::victimScalar(const uint8_t* bytes) {
    // The smallest (priority, slot) pair, found without data-dependent branches.
    const int recency = bytes[recencyByte];
    const uint32_t excluded = (1u << (recency & 15)) | (1u << (recency >> 4));
    // Key: priority, then slot number; an excluded slot's key lies above every eligible one.
    const auto key = [&](int j) {
        return (((excluded >> j) & 1) << 11) |
               (uint32_t{bytes[firstSlotByte + slotBytes * j]} << 3) | static_cast<uint32_t>(j);
    };
    const uint32_t best = std::min({key(0), key(1), key(2), key(3), key(4), key(5), key(6)});
    return static_cast<int>(best & 7);
}

#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
int BucketHashTable::victimSse2(const uint8_t* bytes) {
    // The same keys as the scalar form, one per 16-bit lane (lane 7 above them all), and their
    // minimum in three steps: about half the instructions of the scalar form.
    const int recency = bytes[recencyByte];
    __m128i priorities = _mm_setzero_si128();
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte], 0);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + slotBytes], 1);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + 2 * slotBytes], 2);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + 3 * slotBytes], 3);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + 4 * slotBytes], 4);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + 5 * slotBytes], 5);
    priorities = _mm_insert_epi16(priorities, bytes[firstSlotByte + 6 * slotBytes], 6);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 0x7FFF);
    const __m128i excluded =
        _mm_or_si128(_mm_cmpeq_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(recency & 15))),
                     _mm_cmpeq_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(recency >> 4))));
    // The keys stay below 2^12, so the signed minimum is the unsigned one.
    __m128i keys = _mm_or_si128(_mm_slli_epi16(priorities, 3), lanes);
    keys = _mm_or_si128(keys, _mm_and_si128(excluded, _mm_set1_epi16(1 << 11)));
    keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, _MM_SHUFFLE(1, 0, 3, 2)));
    keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, _MM_SHUFFLE(2, 3, 0, 1)));
    keys = _mm_min_epi16(keys, _mm_srli_epi32(keys, 16));
    return _mm_cvtsi128_si32(keys) & 7;
}
#endif

}  // namespace lumox
