// The walk of the AVX2 form: the SSE2 form's checksum compare, the victim ranked by one
// unsigned minimum (SSE4.1, which every AVX2 processor has) over the seven slots.
#include "model/primitives/MixerKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include "model/primitives/BucketHashTable.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/ContextStateTableWalk.h"

namespace lumox {

namespace {

struct Avx2BucketProbe {
    static constexpr int bitsPerSlot = Sse2BucketProbe::bitsPerSlot;

    static uint32_t matchMask(const uint8_t* bytes, uint16_t c) {
        return BucketHashTable::matchMaskSse2(bytes, c);
    }

    // The scalar form's keys (excluded << 11 | priority << 3 | slot), one per 16-bit lane and
    // lane 7 above them all, and their unsigned minimum (phminposuw).
    __attribute__((target(LUMOX_AVX2_TARGET))) static int victim(const uint8_t* bytes) {
        constexpr int first = BucketHashTable::firstSlotByte;
        constexpr int step = BucketHashTable::slotBytes;
        // The priority bytes into the low bytes of lanes 0..6 (the high bytes stay 0).
        __m128i priorities = _mm_setzero_si128();
        priorities = _mm_insert_epi8(priorities, bytes[first], 0);
        priorities = _mm_insert_epi8(priorities, bytes[first + step], 2);
        priorities = _mm_insert_epi8(priorities, bytes[first + 2 * step], 4);
        priorities = _mm_insert_epi8(priorities, bytes[first + 3 * step], 6);
        priorities = _mm_insert_epi8(priorities, bytes[first + 4 * step], 8);
        priorities = _mm_insert_epi8(priorities, bytes[first + 5 * step], 10);
        priorities = _mm_insert_epi8(priorities, bytes[first + 6 * step], 12);
        const __m128i slots = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 0x7FFF);
        const int recency = bytes[BucketHashTable::recencyByte];
        const __m128i excluded = _mm_or_si128(
            _mm_cmpeq_epi16(slots, _mm_set1_epi16(static_cast<int16_t>(recency & 15))),
            _mm_cmpeq_epi16(slots, _mm_set1_epi16(static_cast<int16_t>(recency >> 4))));
        __m128i keys = _mm_or_si128(_mm_slli_epi16(priorities, 3), slots);
        keys = _mm_or_si128(keys, _mm_and_si128(excluded, _mm_set1_epi16(1 << 11)));
        return _mm_cvtsi128_si32(_mm_minpos_epu16(keys)) & 7;
    }
};

}  // namespace

// Flattened, so that the walk and the probe (compiled for AVX2 only here) are one function.
__attribute__((target(LUMOX_AVX2_TARGET), flatten)) void ContextStateTable::walkAvx2(
    ContextStateTable& table, int bit, int partialByte, int bitPosition, int lastByte) {
    table.walk<Avx2BucketProbe>(bit, partialByte, bitPosition, lastByte);
}

__attribute__((target(LUMOX_AVX2_TARGET))) int bucketVictimAvx2(const uint8_t* bytes) {
    return Avx2BucketProbe::victim(bytes);
}

}  // namespace lumox

#endif
