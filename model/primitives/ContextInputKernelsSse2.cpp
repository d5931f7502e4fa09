// SSE2 form of pass 2: eight contexts per step.
#include "model/primitives/ContextInputKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <emmintrin.h>

#include <cstring>

namespace lumox {

namespace {

// The six inputs of eight contexts, one vector per input.
struct Inputs {
    __m128i run, stretched, tagged, signedStretched, noZerosInput, noOnesInput;
};

struct Constants {
    __m128i partialByte, runShift, runBit, byteMask, noZeros, noOnes, c255;
};

// Inlined by force: a call would pass its six vectors back through memory.
__attribute__((target("sse2"), always_inline)) inline Inputs formInputs(const ContextValues& v,
                                                                        int i, const Constants& k) {
    const __m128i strength = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.strength + i));
    const __m128i shape = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.runByteShape + i));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.probability + i));
    const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.stretched + i));
    const __m128i runByte = _mm_and_si128(shape, k.byteMask);
    const __m128i agrees = _mm_cmpeq_epi16(
        _mm_srl_epi16(_mm_add_epi16(runByte, _mm_set1_epi16(256)), k.runShift), k.partialByte);
    const __m128i negative = _mm_cmpeq_epi16(_mm_and_si128(runByte, k.runBit), _mm_setzero_si128());
    Inputs x;
    x.run = _mm_and_si128(_mm_sub_epi16(_mm_xor_si128(strength, negative), negative), agrees);
    x.stretched = st;
    const __m128i zerosMask = _mm_cmpeq_epi16(_mm_and_si128(shape, k.noZeros), k.noZeros);
    const __m128i onesMask = _mm_cmpeq_epi16(_mm_and_si128(shape, k.noOnes), k.noOnes);
    const __m128i q8 = _mm_srai_epi16(q, 4);
    const __m128i inverse = _mm_sub_epi16(k.c255, q8);
    x.tagged = _mm_sub_epi16(_mm_add_epi16(q8, q8), k.c255);
    x.signedStretched = _mm_sub_epi16(_mm_and_si128(st, zerosMask), _mm_and_si128(st, onesMask));
    x.noZerosInput = _mm_sub_epi16(_mm_and_si128(q8, zerosMask), _mm_and_si128(inverse, onesMask));
    x.noOnesInput = _mm_sub_epi16(_mm_and_si128(inverse, zerosMask), _mm_and_si128(q8, onesMask));
    return x;
}

// a, b, c: four 32-bit elements each; stores a0 b0 c0 a1 b1 c1 a2 b2 c2 a3 b3 c3.
__attribute__((target("sse2"))) void storeInterleaved(int16_t* out, __m128i a, __m128i b,
                                                      __m128i c) {
    const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b));      // a0 b0 a1 b1
    const __m128 abHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(a, b));  // a2 b2 a3 b3
    const __m128 ca = _mm_castsi128_ps(_mm_unpacklo_epi32(c, a));      // c0 a0 c1 a1
    const __m128 caHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(c, a));  // c2 a2 c3 a3
    const __m128 bc = _mm_castsi128_ps(_mm_unpacklo_epi32(b, c));      // b0 c0 b1 c1
    const __m128 bcHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(b, c));  // b2 c2 b3 c3
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_castps_si128(_mm_shuffle_ps(ab, ca, _MM_SHUFFLE(3, 0, 1, 0))));
    _mm_storeu_si128(o + 1, _mm_castps_si128(_mm_shuffle_ps(bc, abHigh, _MM_SHUFFLE(1, 0, 3, 2))));
    _mm_storeu_si128(o + 2,
                     _mm_castps_si128(_mm_shuffle_ps(caHigh, bcHigh, _MM_SHUFFLE(3, 2, 3, 0))));
}

// Six inputs of each of eight contexts to out: three pairs per context, interleaved as 32-bit
// units.
__attribute__((target("sse2"))) void storeSix(const Inputs& x, int16_t* out) {
    storeInterleaved(out, _mm_unpacklo_epi16(x.run, x.stretched),
                     _mm_unpacklo_epi16(x.tagged, x.signedStretched),
                     _mm_unpacklo_epi16(x.noZerosInput, x.noOnesInput));
    storeInterleaved(out + 24, _mm_unpackhi_epi16(x.run, x.stretched),
                     _mm_unpackhi_epi16(x.tagged, x.signedStretched),
                     _mm_unpackhi_epi16(x.noZerosInput, x.noOnesInput));
}

// How many of the contexts have a state other than the empty one.
__attribute__((target("sse2"))) int countKnown(const ContextValues& v, int count) {
    const __m128i empty = _mm_set1_epi16(stateEmpty);
    int known = 0;
    for (int i = 0; i < count; i += 8) {
        const __m128i shape = _mm_load_si128(reinterpret_cast<const __m128i*>(v.runByteShape + i));
        const __m128i isKnown = _mm_cmpeq_epi16(_mm_and_si128(shape, empty), _mm_setzero_si128());
        const int n = count - i < 8 ? count - i : 8;
        // Two mask bits per context, for the first n only.
        const auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(isKnown)) & ((1u << 2 * n) - 1);
        known += __builtin_popcount(lanes);
    }
    return known / 2;
}

// The five pair kinds of the four context pairs of eight contexts (see the header), a 32-bit
// unit per context pair: even contexts sit in the low halves of the units, odd ones in the high.
struct PairKinds {
    __m128i kind[5];
};

__attribute__((target("sse2"))) PairKinds pairKinds(const Inputs& x) {
    const __m128i low = _mm_set1_epi32(0xFFFF);
    const auto evenEven = [&](__m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(a, low), _mm_slli_epi32(b, 16));
    };
    const auto oddOdd = [&](__m128i a, __m128i b) {
        return _mm_or_si128(_mm_srli_epi32(a, 16), _mm_andnot_si128(low, b));
    };
    PairKinds p;
    p.kind[0] = evenEven(x.run, x.stretched);
    p.kind[1] = evenEven(x.signedStretched, x.noZerosInput);
    p.kind[2] = _mm_or_si128(_mm_and_si128(x.noOnesInput, low), _mm_andnot_si128(low, x.run));
    p.kind[3] = oddOdd(x.stretched, x.signedStretched);
    p.kind[4] = oddOdd(x.noZerosInput, x.noOnesInput);
    return p;
}

// Five inputs of each of the n (1..16) contexts of one group starting at context i, laid out as
// the header says. A full group is two halves of four context pairs each; a shorter one goes
// through a buffer, so nothing past its last input is written.
__attribute__((target("sse2"))) void storeFiveGroup(const ContextValues& v, int i, int n,
                                                    const Constants& k, int16_t* out) {
    const Inputs first = formInputs(v, i, k);
    const PairKinds low = pairKinds(first);
    if (n == pairedGroupSize) {
        const PairKinds high = pairKinds(formInputs(v, i + 8, k));
        __m128i* o = reinterpret_cast<__m128i*>(out);
        for (int r = 0; r < 5; ++r) {
            _mm_storeu_si128(o + 2 * r, low.kind[r]);
            _mm_storeu_si128(o + 2 * r + 1, high.kind[r]);
        }
        return;
    }
    const Inputs second = n > 8 ? formInputs(v, i + 8, k) : first;
    const PairKinds high = pairKinds(second);
    alignas(16) int16_t kinds[5][16];
    for (int r = 0; r < 5; ++r) {
        _mm_store_si128(reinterpret_cast<__m128i*>(kinds[r]), low.kind[r]);
        _mm_store_si128(reinterpret_cast<__m128i*>(kinds[r] + 8), high.kind[r]);
    }
    const int pairs = n / 2;
    for (int r = 0; r < 5; ++r) std::memcpy(out + 2 * pairs * r, kinds[r], 4 * pairs);
    if (n % 2 != 0) {
        // The last context alone, in order: lane (n - 1) % 8 of its half.
        const Inputs& half = n > 8 ? second : first;
        alignas(16) int16_t lanes[5][8];
        const __m128i* rows[5] = {&half.run, &half.stretched, &half.signedStretched,
                                  &half.noZerosInput, &half.noOnesInput};
        for (int r = 0; r < 5; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(lanes[r]), *rows[r]);
        for (int r = 0; r < 5; ++r) out[10 * pairs + r] = lanes[r][(n - 1) % 8];
    }
}

// Five inputs per context: context 0 alone in order after an odd start, then the groups.
__attribute__((target("sse2"))) void storeFive(const ContextValues& v, int count, bool oddStart,
                                               const Constants& k, int16_t* out) {
    int i = 0;
    if (oddStart && count > 0) {
        const Inputs x = formInputs(v, 0, k);
        const __m128i* rows[5] = {&x.run, &x.stretched, &x.signedStretched, &x.noZerosInput,
                                  &x.noOnesInput};
        for (int r = 0; r < 5; ++r) out[r] = static_cast<int16_t>(_mm_cvtsi128_si32(*rows[r]));
        i = 1;
        out += 5;
    }
    for (; i < count; i += pairedGroupSize) {
        const int n = count - i < pairedGroupSize ? count - i : pairedGroupSize;
        storeFiveGroup(v, i, n, k, out);
        out += 5 * n;
    }
}

}  // namespace

__attribute__((target("sse2"))) int formContextInputsSse2(const ContextValues& v, int count,
                                                          int bitPosition, int partialByte,
                                                          int perContext, bool oddStart,
                                                          int16_t* out) {
    Constants k;
    k.partialByte = _mm_set1_epi16(static_cast<int16_t>(partialByte));
    k.runShift = _mm_cvtsi32_si128(8 - bitPosition);
    k.runBit = _mm_set1_epi16(static_cast<int16_t>(1 << (7 - bitPosition)));
    k.byteMask = _mm_set1_epi16(255);
    k.noZeros = _mm_set1_epi16(stateNoZeros);
    k.noOnes = _mm_set1_epi16(stateNoOnes);
    k.c255 = _mm_set1_epi16(255);
    if (perContext == 5) {
        storeFive(v, count, oddStart, k, out);
        return countKnown(v, count);
    }
    for (int i = 0; i < count; i += 8) {
        const Inputs x = formInputs(v, i, k);
        const int n = count - i < 8 ? count - i : 8;
        if (n == 8) {
            storeSix(x, out + i * 6);
        } else {
            // The last, partial group goes through a buffer: nothing past its contexts is written.
            alignas(16) int16_t tail[8 * 6];
            storeSix(x, tail);
            std::memcpy(out + i * 6, tail, sizeof(int16_t) * 6 * n);
        }
    }
    return countKnown(v, count);
}

}  // namespace lumox

#endif
