// 64-byte buckets of seven checksummed 7-byte slots of bit-history states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/StateCheck.h"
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
    // neither of the two most recently used when the checksum is not there. The look-ups that
    // find it are inline: the context walk makes three per context and byte. Probe is the
    // search of one kernel form (see ScalarBucketProbe); every form finds the same slot.
    template <class Probe>
    static uint8_t* find(Bucket& bucket, uint16_t checksum) {
        uint8_t* bytes = bucket.bytes;
        const unsigned recency = bytes[recencyByte];
        // The low nibble is always a slot number once the bucket has been used (and 0 before).
        // Unsigned slot numbers index without sign extensions.
        const unsigned last = recency & 15;
        if (checksumAt(bytes, last) == checksum) return slotAt(bytes, last);

        // The lowest matching slot is the one found.
        const uint32_t matches = Probe::matchMask(bytes, checksum);
        if (matches != 0) {
            const unsigned j =
                static_cast<unsigned>(__builtin_ctz(matches)) / unsigned{Probe::bitsPerSlot};
            bytes[recencyByte] = static_cast<uint8_t>((last << 4) | j);
            return slotAt(bytes, j);
        }
        return replace(bytes, checksum, static_cast<unsigned>(Probe::victim(bytes)));
    }
    // find() with the probe of the build's baseline instruction set.
    static uint8_t* find(Bucket& bucket, uint16_t checksum);

    void visitState(StateVisitor& v) { v.array(buckets); }
    // Every recency byte names slots: the one used last (0..6), and the one before (0..6, or
    // 15 for none). find() reaches a slot by the first without a further test.
    void checkState(StateCheck& check) const {
        constexpr int64_t lastSlot = slotCount - 1;
        constexpr int64_t noSlot = 15;
        check.entries(buckets.data(), buckets.size(),
                      {sizeof(Bucket), recencyByte, 1, false, 0, 4, 0, lastSlot, 0},
                      "BucketHashTable recency");
        check.entries(buckets.data(), buckets.size(),
                      {sizeof(Bucket), recencyByte, 1, false, 4, 4, 0, lastSlot, noSlot},
                      "BucketHashTable recency");
    }

    // The slot (0..6) that a miss in the bucket at `bytes` replaces: the lowest priority (byte
    // 0) outside the two slots used last, the lowest slot number on a tie. Every form must
    // agree with the scalar one; the SSE2 form ranks the seven slots in a register.
    static int victimScalar(const uint8_t* bytes);
#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
    static int victimSse2(const uint8_t* bytes);
#endif

    // Bit j set when checksum j (j = 0..6) of the bucket at `bytes` equals c.
    static uint32_t matchMaskScalar(const uint8_t* bytes, uint16_t c) {
        uint32_t mask = 0;
        for (unsigned j = 0; j < slotCount; ++j) {
            if (checksumAt(bytes, j) == c) mask |= 1u << j;
        }
        return mask;
    }
#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
    // Bits 2j and 2j + 1 set when checksum j equals c.
    static uint32_t matchMaskSse2(const uint8_t* bytes, uint16_t c) {
        // Bytes 14 and 15 (recency, first slot byte) are loaded too and masked off.
        const __m128i line = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i equal = _mm_cmpeq_epi16(line, _mm_set1_epi16(static_cast<int16_t>(c)));
        return static_cast<uint32_t>(_mm_movemask_epi8(equal)) & 0x3FFF;
    }
#endif

    static constexpr int slotCount = 7;
    static constexpr int recencyByte = 14;
    static constexpr int firstSlotByte = 15;
    static constexpr int slotBytes = 7;

private:
    static_assert(firstSlotByte + slotCount * slotBytes == sizeof(Bucket));

    static uint16_t checksumAt(const uint8_t* bytes, unsigned j) {
        uint16_t c;
        std::memcpy(&c, bytes + 2 * j, 2);
        return c;
    }
    static uint8_t* slotAt(uint8_t* bytes, unsigned j) {
        return bytes + firstSlotByte + slotBytes * j;
    }

    // The miss: slot `victim` of the bucket at `bytes`, cleared, becomes the one for `checksum`.
    static uint8_t* replace(uint8_t* bytes, uint16_t checksum, unsigned victim) {
        // Replacing forgets the slot used before: the recency byte says "none" for it.
        bytes[recencyByte] = static_cast<uint8_t>(0xF0 | victim);
        std::memcpy(bytes + 2 * victim, &checksum, 2);
        uint8_t* slot = slotAt(bytes, victim);
        std::memset(slot, 0, slotBytes);
        return slot;
    }

    AlignedArray<Bucket, 64> buckets;
    uint32_t bucketMask = 0;
};

// The bucket search of the scalar form; the pattern of every form's probe: matchMask(bytes, c)
// sets bit j * bitsPerSlot (and maybe the bits above it, below the next slot's) for each slot j
// whose checksum is c, and victim(bytes) is victimScalar(bytes).
struct ScalarBucketProbe {
    static constexpr int bitsPerSlot = 1;
    static uint32_t matchMask(const uint8_t* bytes, uint16_t c) {
        return BucketHashTable::matchMaskScalar(bytes, c);
    }
    static int victim(const uint8_t* bytes) { return BucketHashTable::victimScalar(bytes); }
};

#if !defined(LUMOX_SCALAR_ONLY) && defined(__SSE2__)
// The SSE2 and AVX2 forms' search.
struct Sse2BucketProbe {
    static constexpr int bitsPerSlot = 2;
    static uint32_t matchMask(const uint8_t* bytes, uint16_t c) {
        return BucketHashTable::matchMaskSse2(bytes, c);
    }
    static int victim(const uint8_t* bytes) { return BucketHashTable::victimSse2(bytes); }
};
using BaselineBucketProbe = Sse2BucketProbe;
#else
using BaselineBucketProbe = ScalarBucketProbe;
#endif

inline uint8_t* BucketHashTable::find(Bucket& bucket, uint16_t checksum) {
    return find<BaselineBucketProbe>(bucket, checksum);
}

}  // namespace lumox
