// The walk of the AVX-512 form: the bucket search with a lane-mask compare, the victim ranked
// by one byte permute and one unsigned minimum over the seven slots.
#include "model/primitives/MixerKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "model/primitives/BucketHashTable.h"
#include "model/primitives/ContextStateTable.h"
#include "model/primitives/ContextStateTableWalk.h"

// See MixerKernelsAvx512.cpp: g++ 12 warns about the intrinsics' own undefined operands. The
// walk compiled here is compiled with the warnings on for the other forms.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace lumox {

namespace {

// The index of byte 0 of slot j (its priority) in the low byte of 16-bit lane j, j = 0..6.
constexpr uint8_t priorityByte(int lane) {
    return static_cast<uint8_t>(BucketHashTable::firstSlotByte + BucketHashTable::slotBytes * lane);
}

// The permute that moves each slot's priority byte to the low byte of 16-bit lane j.
alignas(64) constexpr std::array<uint8_t, 64> priorityIndex = [] {
    std::array<uint8_t, 64> t{};
    for (int j = 0; j < BucketHashTable::slotCount; ++j) t[2 * j] = priorityByte(j);
    return t;
}();

struct Avx512BucketProbe {
    static constexpr int bitsPerSlot = 1;

    // Lane 7 holds the recency byte and the first slot byte: left out.
    __attribute__((target(LUMOX_AVX512_TARGET))) static uint32_t matchMask(const uint8_t* bytes,
                                                                           uint16_t c) {
        const __m128i line = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        return _mm_cmpeq_epi16_mask(line, _mm_set1_epi16(static_cast<int16_t>(c))) & 0x7F;
    }

    // The scalar form's keys (excluded << 11 | priority << 3 | slot), one per 16-bit lane and
    // lane 7 above them all, and their unsigned minimum (phminposuw).
    __attribute__((target(LUMOX_AVX512_TARGET))) static int victim(const uint8_t* bytes) {
        const __m512i bucket = _mm512_load_si512(bytes);
        const __m512i index = _mm512_load_si512(priorityIndex.data());
        // The priority bytes alone (the even bytes of lanes 0..6), zero-extended.
        constexpr __mmask64 priorityLanes = 0x1555;
        const __m128i priorities =
            _mm512_castsi512_si128(_mm512_maskz_permutexvar_epi8(priorityLanes, index, bucket));
        const __m128i slots = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 0x7FFF);
        __m128i keys = _mm_or_si128(_mm_slli_epi16(priorities, 3), slots);
        const unsigned recency = bytes[BucketHashTable::recencyByte];
        // "None" (15) before the last slot falls outside the eight lanes.
        const auto excluded =
            static_cast<__mmask8>((1u << (recency & 15)) | (1u << (recency >> 4)));
        // Bit 11 is clear in every key (a priority is at most 255), so adding it sets it.
        keys = _mm_mask_add_epi16(keys, excluded, keys, _mm_set1_epi16(1 << 11));
        return _mm_cvtsi128_si32(_mm_minpos_epu16(keys)) & 7;
    }
};

}  // namespace

// Flattened, so that the walk and the probe (compiled for AVX-512 only here) are one function.
__attribute__((target(LUMOX_AVX512_TARGET), flatten)) void ContextStateTable::walkAvx512(
    ContextStateTable& table, int bit, int partialByte, int bitPosition, int lastByte) {
    table.walk<Avx512BucketProbe>(bit, partialByte, bitPosition, lastByte);
}

__attribute__((target(LUMOX_AVX512_TARGET))) int bucketVictimAvx512(const uint8_t* bytes) {
    return Avx512BucketProbe::victim(bytes);
}

__attribute__((target(LUMOX_AVX512_TARGET))) uint8_t* findInBucketAvx512(Bucket& bucket,
                                                                         uint16_t checksum) {
    return BucketHashTable::find<Avx512BucketProbe>(bucket, checksum);
}

}  // namespace lumox

#endif
