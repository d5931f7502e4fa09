// AVX2 form of pass 2: sixteen contexts per step.
#include "model/primitives/ContextInputKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include <cstring>

namespace lumox {

namespace {

// The six inputs of sixteen contexts, one vector per input.
struct Inputs {
    __m256i run, stretched, tagged, signedStretched, noZerosInput, noOnesInput;
};

struct Constants {
    __m256i partialByte, runBit, byteMask, noZeros, noOnes, c255, c256;
    __m128i runShift;
};

// Inlined by force: a call would pass its six vectors back through memory.
__attribute__((target("avx2,popcnt"), always_inline)) inline Inputs formInputs(
    const ContextValues& v, int i, const Constants& k) {
    const __m256i strength = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.strength + i));
    const __m256i shape = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.runByteShape + i));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.probability + i));
    const __m256i st = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.stretched + i));
    const __m256i runByte = _mm256_and_si256(shape, k.byteMask);
    const __m256i agrees = _mm256_cmpeq_epi16(
        _mm256_srl_epi16(_mm256_add_epi16(runByte, k.c256), k.runShift), k.partialByte);
    const __m256i negative =
        _mm256_cmpeq_epi16(_mm256_and_si256(runByte, k.runBit), _mm256_setzero_si256());
    Inputs x;
    x.run =
        _mm256_and_si256(_mm256_sub_epi16(_mm256_xor_si256(strength, negative), negative), agrees);
    x.stretched = st;
    const __m256i zerosMask = _mm256_cmpeq_epi16(_mm256_and_si256(shape, k.noZeros), k.noZeros);
    const __m256i onesMask = _mm256_cmpeq_epi16(_mm256_and_si256(shape, k.noOnes), k.noOnes);
    const __m256i q8 = _mm256_srai_epi16(q, 4);
    const __m256i inverse = _mm256_sub_epi16(k.c255, q8);
    x.tagged = _mm256_sub_epi16(_mm256_add_epi16(q8, q8), k.c255);
    x.signedStretched =
        _mm256_sub_epi16(_mm256_and_si256(st, zerosMask), _mm256_and_si256(st, onesMask));
    x.noZerosInput =
        _mm256_sub_epi16(_mm256_and_si256(q8, zerosMask), _mm256_and_si256(inverse, onesMask));
    x.noOnesInput =
        _mm256_sub_epi16(_mm256_and_si256(inverse, zerosMask), _mm256_and_si256(q8, onesMask));
    return x;
}

// How many of the contexts have a state other than the empty one.
__attribute__((target("avx2,popcnt"))) int countKnown(const ContextValues& v, int count) {
    const __m256i empty = _mm256_set1_epi16(stateEmpty);
    int known = 0;
    for (int i = 0; i < count; i += 16) {
        const __m256i shape =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(v.runByteShape + i));
        const __m256i isKnown =
            _mm256_cmpeq_epi16(_mm256_and_si256(shape, empty), _mm256_setzero_si256());
        const int n = count - i < 16 ? count - i : 16;
        // Two mask bits per context, for the first n only.
        const uint64_t lanes =
            static_cast<uint32_t>(_mm256_movemask_epi8(isKnown)) & ((uint64_t{1} << 2 * n) - 1);
        known += __builtin_popcountll(lanes);
    }
    return known / 2;
}

// Per 128-bit lane, a, b, c hold four 32-bit elements each; returns, per lane, a0 b0 c0 a1,
// b1 c1 a2 b2 and c2 a3 b3 c3.
struct Interleaved {
    __m256 first, second, third;
};

__attribute__((target("avx2,popcnt"))) Interleaved interleave(__m256i a, __m256i b, __m256i c) {
    const __m256 ab = _mm256_castsi256_ps(_mm256_unpacklo_epi32(a, b));
    const __m256 abHigh = _mm256_castsi256_ps(_mm256_unpackhi_epi32(a, b));
    const __m256 ca = _mm256_castsi256_ps(_mm256_unpacklo_epi32(c, a));
    const __m256 caHigh = _mm256_castsi256_ps(_mm256_unpackhi_epi32(c, a));
    const __m256 bc = _mm256_castsi256_ps(_mm256_unpacklo_epi32(b, c));
    const __m256 bcHigh = _mm256_castsi256_ps(_mm256_unpackhi_epi32(b, c));
    return {_mm256_shuffle_ps(ab, ca, _MM_SHUFFLE(3, 0, 1, 0)),
            _mm256_shuffle_ps(bc, abHigh, _MM_SHUFFLE(1, 0, 3, 2)),
            _mm256_shuffle_ps(caHigh, bcHigh, _MM_SHUFFLE(3, 2, 3, 0))};
}

// Six inputs of each of the first n (1..16) contexts to out. The inputs form three pairs per
// context: the 16-bit unpacks pair them up as 32-bit units (contexts 0..3 and 8..11 from the
// low unpack, 4..7 and 12..15 from the high one), and the lanes are put in order on the way out.
// A group of fewer than sixteen is stored under a mask, so nothing past its last pair is written.
__attribute__((target("avx2,popcnt"))) void storeSix(const Inputs& x, int n, int16_t* out) {
    const Interleaved low = interleave(_mm256_unpacklo_epi16(x.run, x.stretched),
                                       _mm256_unpacklo_epi16(x.tagged, x.signedStretched),
                                       _mm256_unpacklo_epi16(x.noZerosInput, x.noOnesInput));
    const Interleaved high = interleave(_mm256_unpackhi_epi16(x.run, x.stretched),
                                        _mm256_unpackhi_epi16(x.tagged, x.signedStretched),
                                        _mm256_unpackhi_epi16(x.noZerosInput, x.noOnesInput));
    constexpr int lowLanes = 0x20;   // the low 128 bits of each operand
    constexpr int highLanes = 0x31;  // the high 128 bits of each operand
    const __m256i rows[6] = {
        _mm256_castps_si256(_mm256_permute2f128_ps(low.first, low.second, lowLanes)),
        _mm256_castps_si256(_mm256_permute2f128_ps(low.third, high.first, lowLanes)),
        _mm256_castps_si256(_mm256_permute2f128_ps(high.second, high.third, lowLanes)),
        _mm256_castps_si256(_mm256_permute2f128_ps(low.first, low.second, highLanes)),
        _mm256_castps_si256(_mm256_permute2f128_ps(low.third, high.first, highLanes)),
        _mm256_castps_si256(_mm256_permute2f128_ps(high.second, high.third, highLanes)),
    };
    __m256i* o = reinterpret_cast<__m256i*>(out);
    if (n == 16) {
        for (int r = 0; r < 6; ++r) _mm256_storeu_si256(o + r, rows[r]);
        return;
    }
    const __m256i pairs = _mm256_set1_epi32(3 * n);  // 32-bit units to write
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int r = 0; r < 6 && 8 * r < 3 * n; ++r) {
        const __m256i mask =
            _mm256_cmpgt_epi32(pairs, _mm256_add_epi32(lane, _mm256_set1_epi32(8 * r)));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(o + r), mask, rows[r]);
    }
}

// Five inputs of each of the n (1..16) contexts of the group x, laid out as the header says: a
// 32-bit unit per context pair, even contexts in the low halves, odd ones in the high. A group
// of fewer than sixteen goes through a buffer, so nothing past its last input is written.
__attribute__((target("avx2,popcnt"))) void storeFiveGroup(const Inputs& x, int n, int16_t* out) {
    constexpr int oddLanes = 0xAA;  // the high 16 bits of each 32-bit unit
    const __m256i kinds[5] = {
        _mm256_blend_epi16(x.run, _mm256_slli_epi32(x.stretched, 16), oddLanes),
        _mm256_blend_epi16(x.signedStretched, _mm256_slli_epi32(x.noZerosInput, 16), oddLanes),
        _mm256_blend_epi16(x.noOnesInput, x.run, oddLanes),
        _mm256_blend_epi16(_mm256_srli_epi32(x.stretched, 16), x.signedStretched, oddLanes),
        _mm256_blend_epi16(_mm256_srli_epi32(x.noZerosInput, 16), x.noOnesInput, oddLanes),
    };
    if (n == pairedGroupSize) {
        __m256i* o = reinterpret_cast<__m256i*>(out);
        for (int r = 0; r < 5; ++r) _mm256_storeu_si256(o + r, kinds[r]);
        return;
    }
    alignas(32) int16_t buffer[5][16];
    for (int r = 0; r < 5; ++r) _mm256_store_si256(reinterpret_cast<__m256i*>(buffer[r]), kinds[r]);
    const int pairs = n / 2;
    for (int r = 0; r < 5; ++r) std::memcpy(out + 2 * pairs * r, buffer[r], 4 * pairs);
    if (n % 2 != 0) {
        // The last context alone, in order.
        alignas(32) int16_t lanes[5][16];
        const __m256i* rows[5] = {&x.run, &x.stretched, &x.signedStretched, &x.noZerosInput,
                                  &x.noOnesInput};
        for (int r = 0; r < 5; ++r) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[r]), *rows[r]);
        }
        for (int r = 0; r < 5; ++r) out[10 * pairs + r] = lanes[r][n - 1];
    }
}

// Five inputs per context: context 0 alone in order after an odd start, then the groups.
__attribute__((target("avx2,popcnt"))) void storeFive(const ContextValues& v, int count,
                                                      bool oddStart, const Constants& k,
                                                      int16_t* out) {
    int i = 0;
    if (oddStart && count > 0) {
        const Inputs x = formInputs(v, 0, k);
        const __m256i* rows[5] = {&x.run, &x.stretched, &x.signedStretched, &x.noZerosInput,
                                  &x.noOnesInput};
        for (int r = 0; r < 5; ++r) {
            out[r] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(*rows[r])));
        }
        i = 1;
        out += 5;
    }
    for (; i < count; i += pairedGroupSize) {
        const int n = count - i < pairedGroupSize ? count - i : pairedGroupSize;
        storeFiveGroup(formInputs(v, i, k), n, out);
        out += 5 * n;
    }
}

}  // namespace

__attribute__((target("avx2,popcnt"))) int formContextInputsAvx2(const ContextValues& v, int count,
                                                                 int bitPosition, int partialByte,
                                                                 int perContext, bool oddStart,
                                                                 int16_t* out) {
    Constants k;
    k.partialByte = _mm256_set1_epi16(static_cast<int16_t>(partialByte));
    k.runShift = _mm_cvtsi32_si128(8 - bitPosition);
    k.runBit = _mm256_set1_epi16(static_cast<int16_t>(1 << (7 - bitPosition)));
    k.byteMask = _mm256_set1_epi16(255);
    k.noZeros = _mm256_set1_epi16(stateNoZeros);
    k.noOnes = _mm256_set1_epi16(stateNoOnes);
    k.c255 = _mm256_set1_epi16(255);
    k.c256 = _mm256_set1_epi16(256);
    if (perContext == 5) {
        storeFive(v, count, oddStart, k, out);
    } else {
        for (int i = 0; i < count; i += 16) {
            const int n = count - i < 16 ? count - i : 16;
            storeSix(formInputs(v, i, k), n, out + i * 6);
        }
    }
    return countKnown(v, count);
}

}  // namespace lumox

#endif
