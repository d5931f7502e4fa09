// AVX-512 form of pass 2: thirty-two contexts per step, the choices of the inputs as lane masks,
// the six-input layout put in order by two-source word permutes.
#include "model/primitives/ContextInputKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <cstring>

// See MixerKernelsAvx512.cpp: g++ 12 warns about the intrinsics' own undefined merge operands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace lumox {

namespace {

constexpr int lanes = 32;

// The six inputs of thirty-two contexts, one vector per input.
struct Inputs {
    __m512i run, stretched, tagged, signedStretched, noZerosInput, noOnesInput;
};

struct Constants {
    __m512i partialByte, runBit, byteMask, noZeros, noOnes, c255, c256;
    __m128i runShift;
};

__attribute__((target(LUMOX_AVX512_TARGET))) inline __mmask32 firstLanes(int n) {
    return _bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(n));
}

// The contexts i .. i + 31, those at count and beyond read as 0 (their inputs are never stored).
// Every operation is the AVX2 form's, lane for lane; a compare that gave a 0/-1 vector there
// gives a lane mask here, and `and` with it becomes a zero-masked move.
__attribute__((target(LUMOX_AVX512_TARGET), always_inline)) inline Inputs formInputs(
    const ContextValues& v, int i, int count, const Constants& k) {
    const __mmask32 valid = firstLanes(count - i);
    const __m512i strength = _mm512_maskz_loadu_epi16(valid, v.strength + i);
    const __m512i shape = _mm512_maskz_loadu_epi16(valid, v.runByteShape + i);
    const __m512i q = _mm512_maskz_loadu_epi16(valid, v.probability + i);
    const __m512i st = _mm512_maskz_loadu_epi16(valid, v.stretched + i);
    const __m512i runByte = _mm512_and_si512(shape, k.byteMask);
    const __mmask32 agrees = _mm512_cmpeq_epi16_mask(
        _mm512_srl_epi16(_mm512_add_epi16(runByte, k.c256), k.runShift), k.partialByte);
    const __mmask32 negative = _mm512_testn_epi16_mask(runByte, k.runBit);
    const __m512i zero = _mm512_setzero_si512();
    Inputs x;
    // (strength ^ -1) + 1 = -strength where the run says 0; 0 unless the run agrees.
    x.run =
        _mm512_maskz_mov_epi16(agrees, _mm512_mask_sub_epi16(strength, negative, zero, strength));
    x.stretched = st;
    const __mmask32 zerosMask = _mm512_test_epi16_mask(shape, k.noZeros);
    const __mmask32 onesMask = _mm512_test_epi16_mask(shape, k.noOnes);
    const __m512i q8 = _mm512_srai_epi16(q, 4);
    const __m512i inverse = _mm512_sub_epi16(k.c255, q8);
    x.tagged = _mm512_sub_epi16(_mm512_add_epi16(q8, q8), k.c255);
    x.signedStretched = _mm512_sub_epi16(_mm512_maskz_mov_epi16(zerosMask, st),
                                         _mm512_maskz_mov_epi16(onesMask, st));
    x.noZerosInput = _mm512_sub_epi16(_mm512_maskz_mov_epi16(zerosMask, q8),
                                      _mm512_maskz_mov_epi16(onesMask, inverse));
    x.noOnesInput = _mm512_sub_epi16(_mm512_maskz_mov_epi16(zerosMask, inverse),
                                     _mm512_maskz_mov_epi16(onesMask, q8));
    return x;
}

__attribute__((target(LUMOX_AVX512_TARGET))) int countKnown(const ContextValues& v, int count) {
    const __m512i empty = _mm512_set1_epi16(stateEmpty);
    int known = 0;
    for (int i = 0; i < count; i += lanes) {
        const __mmask32 valid = firstLanes(count - i);
        const __m512i shape = _mm512_maskz_loadu_epi16(valid, v.runByteShape + i);
        known += __builtin_popcount(_mm512_mask_testn_epi16_mask(valid, shape, empty));
    }
    return known;
}

// The six-input layout of 32 contexts is six vectors of 32 inputs; lane j of vector r is input
// (32r + j) % 6 of context (32r + j) / 6. Inputs 0 and 1 come from run and stretched, 2 and 3
// from tagged and signedStretched, 4 and 5 from the last two: one index vector per r serves all
// three pairs (context, plus 32 for the second of a pair), and two blends pick the pair per lane.
struct SixLayout {
    alignas(64) uint16_t index[6][lanes];
    uint32_t middlePair[6];  // lanes that take inputs 2 and 3
    uint32_t lastPair[6];    // lanes that take inputs 4 and 5
};

constexpr SixLayout sixLayout = [] {
    SixLayout t{};
    for (int r = 0; r < 6; ++r) {
        for (int j = 0; j < lanes; ++j) {
            const int position = lanes * r + j;
            const int input = position % 6;
            t.index[r][j] = static_cast<uint16_t>(position / 6 + (input & 1) * lanes);
            if (input / 2 == 1) t.middlePair[r] |= 1u << j;
            if (input / 2 == 2) t.lastPair[r] |= 1u << j;
        }
    }
    return t;
}();

// The six inputs of the first n (1..32) contexts of x to out; nothing past them is written.
__attribute__((target(LUMOX_AVX512_TARGET))) void storeSix(const Inputs& x, int n, int16_t* out) {
    const int values = 6 * n;
    for (int r = 0; r < 6 && lanes * r < values; ++r) {
        const __m512i index = _mm512_load_si512(sixLayout.index[r]);
        const __m512i first = _mm512_permutex2var_epi16(x.run, index, x.stretched);
        const __m512i middle = _mm512_permutex2var_epi16(x.tagged, index, x.signedStretched);
        const __m512i last = _mm512_permutex2var_epi16(x.noZerosInput, index, x.noOnesInput);
        __m512i row = _mm512_mask_blend_epi16(sixLayout.middlePair[r], first, middle);
        row = _mm512_mask_blend_epi16(sixLayout.lastPair[r], row, last);
        _mm512_mask_storeu_epi16(out + lanes * r, firstLanes(values - lanes * r), row);
    }
}

// The last context of a group with an odd count, alone and in order: lane c of the five inputs.
__attribute__((target(LUMOX_AVX512_TARGET))) void storeFiveInOrder(const Inputs& x, int c,
                                                                   int16_t* out) {
    alignas(64) int16_t row[5][lanes];
    _mm512_store_si512(row[0], x.run);
    _mm512_store_si512(row[1], x.stretched);
    _mm512_store_si512(row[2], x.signedStretched);
    _mm512_store_si512(row[3], x.noZerosInput);
    _mm512_store_si512(row[4], x.noOnesInput);
    for (int r = 0; r < 5; ++r) out[r] = row[r][c];
}

// The five-input layout of up to two groups (the 32 contexts of x, n of them in use), as the
// AVX2 form builds one: a 32-bit unit per context pair, even contexts in its low half. Lanes
// 0..15 hold the first group's contexts and 16..31 the second's, so each 512-bit kind vector is
// the two groups' kind vectors side by side.
__attribute__((target(LUMOX_AVX512_TARGET))) void storeFiveGroups(const Inputs& x, int n,
                                                                  int16_t* out) {
    constexpr __mmask32 oddLanes = 0xAAAAAAAA;  // the high 16 bits of each 32-bit unit
    const __m512i kinds[5] = {
        _mm512_mask_blend_epi16(oddLanes, x.run, _mm512_slli_epi32(x.stretched, 16)),
        _mm512_mask_blend_epi16(oddLanes, x.signedStretched, _mm512_slli_epi32(x.noZerosInput, 16)),
        _mm512_mask_blend_epi16(oddLanes, x.noOnesInput, x.run),
        _mm512_mask_blend_epi16(oddLanes, _mm512_srli_epi32(x.stretched, 16), x.signedStretched),
        _mm512_mask_blend_epi16(oddLanes, _mm512_srli_epi32(x.noZerosInput, 16), x.noOnesInput),
    };
    for (int g = 0; g < 2 && pairedGroupSize * g < n; ++g) {
        const int first = pairedGroupSize * g;
        const int inGroup = n - first < pairedGroupSize ? n - first : pairedGroupSize;
        const int pairs = inGroup / 2;
        const __mmask16 pairLanes = static_cast<__mmask16>(firstLanes(2 * pairs));
        for (int r = 0; r < 5; ++r) {
            const __m256i kind =
                g == 0 ? _mm512_castsi512_si256(kinds[r]) : _mm512_extracti64x4_epi64(kinds[r], 1);
            _mm256_mask_storeu_epi16(out + 2 * pairs * r, pairLanes, kind);
        }
        if (inGroup % 2 != 0) storeFiveInOrder(x, first + inGroup - 1, out + 10 * pairs);
        out += 5 * inGroup;
    }
}

__attribute__((target(LUMOX_AVX512_TARGET))) void storeFive(const ContextValues& v, int count,
                                                            bool oddStart, const Constants& k,
                                                            int16_t* out) {
    int i = 0;
    if (oddStart && count > 0) {
        storeFiveInOrder(formInputs(v, 0, count, k), 0, out);
        i = 1;
        out += 5;
    }
    for (; i < count; i += lanes) {
        const int n = count - i < lanes ? count - i : lanes;
        storeFiveGroups(formInputs(v, i, count, k), n, out);
        out += 5 * n;
    }
}

}  // namespace

__attribute__((target(LUMOX_AVX512_TARGET))) int formContextInputsAvx512(
    const ContextValues& v, int count, int bitPosition, int partialByte, int perContext,
    bool oddStart, int16_t* out) {
    Constants k;
    k.partialByte = _mm512_set1_epi16(static_cast<int16_t>(partialByte));
    k.runShift = _mm_cvtsi32_si128(8 - bitPosition);
    k.runBit = _mm512_set1_epi16(static_cast<int16_t>(1 << (7 - bitPosition)));
    k.byteMask = _mm512_set1_epi16(255);
    k.noZeros = _mm512_set1_epi16(stateNoZeros);
    k.noOnes = _mm512_set1_epi16(stateNoOnes);
    k.c255 = _mm512_set1_epi16(255);
    k.c256 = _mm512_set1_epi16(256);
    if (perContext == 5) {
        storeFive(v, count, oddStart, k, out);
    } else {
        for (int i = 0; i < count; i += lanes) {
            const int n = count - i < lanes ? count - i : lanes;
            storeSix(formInputs(v, i, count, k), n, out + i * 6);
        }
    }
    return countKnown(v, count);
}

}  // namespace lumox

#endif
