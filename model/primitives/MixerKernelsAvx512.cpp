// AVX-512 form of the mixer kernels: thirty-two 16-bit lanes per step, the last step under a
// lane mask (the padded count is a multiple of 8, so it leaves 8, 16 or 24 lanes).
//
// The dot product stays a multiply-add of pairs (vpmaddwd) followed by a shift of each pair sum:
// the format shifts every pair sum before adding it, so the VNNI dot-product instruction, which
// adds the pair sums unshifted, does not give the same value.
#include "model/primitives/MixerKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include "model/primitives/MixerKernels.h"

// g++ 12's AVX-512 intrinsics fill their unused merge operand from _mm512_undefined_epi32(),
// which it then reports as uninitialised at every use: the warning says nothing about this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace lumox {

namespace {

// Sixteen 32-bit lanes that wrap on addition (see WrappingLanes in the AVX2 form: the operator
// keeps g++ from copying the six sums on every step).
typedef uint32_t WrappingLanes512 __attribute__((vector_size(64)));

// The lanes i .. count - 1 of a step that starts at i, when fewer than 32 remain.
__attribute__((target(LUMOX_AVX512_TARGET))) inline __mmask32 tailLanes(int i, int count) {
    return _bzhi_u32(0xFFFFFFFFu, static_cast<unsigned>(count - i));
}

__attribute__((target(LUMOX_AVX512_TARGET))) inline WrappingLanes512 pairTerms(__m512i t,
                                                                               __m512i w) {
    return reinterpret_cast<WrappingLanes512>(_mm512_srai_epi32(_mm512_madd_epi16(t, w), 8));
}

__attribute__((target(LUMOX_AVX512_TARGET))) inline __m512i v(WrappingLanes512 a) {
    return reinterpret_cast<__m512i>(a);
}

__attribute__((target(LUMOX_AVX512_TARGET))) inline __m512i loadLanes(const int16_t* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target(LUMOX_AVX512_TARGET))) inline __m512i loadLanes(const int16_t* p,
                                                                      __mmask32 lanes) {
    return _mm512_maskz_loadu_epi16(lanes, p);
}

// The two 256-bit halves of a sum, added.
__attribute__((target(LUMOX_AVX512_TARGET))) inline __m256i half(WrappingLanes512 s) {
    return _mm256_add_epi32(_mm512_castsi512_si256(v(s)), _mm512_extracti64x4_epi64(v(s), 1));
}

// w + ((sat(2t) * e) >> 16 saturated + 1) >> 1, saturated: the training step of 32 lanes, with
// 2t already formed (adds saturates exactly as the scalar form's saturate16 does).
__attribute__((target(LUMOX_AVX512_TARGET))) inline __m512i trained(__m512i w, __m512i doubled,
                                                                    __m512i error) {
    const __m512i d = _mm512_mulhi_epi16(doubled, error);
    const __m512i step = _mm512_srai_epi16(_mm512_adds_epi16(d, _mm512_set1_epi16(1)), 1);
    return _mm512_adds_epi16(w, step);
}

}  // namespace

__attribute__((target(LUMOX_AVX512_TARGET))) int32_t dotProductAvx512(const int16_t* t,
                                                                      const int16_t* w, int n) {
    const int count = (n + 7) & ~7;
    WrappingLanes512 sum = {};
    int i = 0;
    for (; i + 32 <= count; i += 32) sum += pairTerms(loadLanes(t + i), loadLanes(w + i));
    if (i < count) {
        const __mmask32 lanes = tailLanes(i, count);
        sum += pairTerms(loadLanes(t + i, lanes), loadLanes(w + i, lanes));
    }
    return _mm512_reduce_add_epi32(v(sum));
}

__attribute__((target(LUMOX_AVX512_TARGET))) void trainWeightsAvx512(const int16_t* t, int16_t* w,
                                                                     int n, int e) {
    const int count = (n + 7) & ~7;
    const __m512i error = _mm512_set1_epi16(static_cast<int16_t>(e));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i x = loadLanes(t + i);
        _mm512_storeu_si512(w + i, trained(loadLanes(w + i), _mm512_adds_epi16(x, x), error));
    }
    if (i < count) {
        const __mmask32 lanes = tailLanes(i, count);
        const __m512i x = loadLanes(t + i, lanes);
        _mm512_mask_storeu_epi16(w + i, lanes,
                                 trained(loadLanes(w + i, lanes), _mm512_adds_epi16(x, x), error));
    }
}

__attribute__((target(LUMOX_AVX512_TARGET))) void dotProducts6Avx512(const int16_t* t,
                                                                     const int16_t* const* w, int n,
                                                                     int32_t* out) {
    const int count = (n + 7) & ~7;
    const int16_t* w0 = w[0];
    const int16_t* w1 = w[1];
    const int16_t* w2 = w[2];
    const int16_t* w3 = w[3];
    const int16_t* w4 = w[4];
    const int16_t* w5 = w[5];
    WrappingLanes512 s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {};
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i x = loadLanes(t + i);
        s0 += pairTerms(x, loadLanes(w0 + i));
        s1 += pairTerms(x, loadLanes(w1 + i));
        s2 += pairTerms(x, loadLanes(w2 + i));
        s3 += pairTerms(x, loadLanes(w3 + i));
        s4 += pairTerms(x, loadLanes(w4 + i));
        s5 += pairTerms(x, loadLanes(w5 + i));
    }
    if (i < count) {
        const __mmask32 lanes = tailLanes(i, count);
        const __m512i x = loadLanes(t + i, lanes);
        s0 += pairTerms(x, loadLanes(w0 + i, lanes));
        s1 += pairTerms(x, loadLanes(w1 + i, lanes));
        s2 += pairTerms(x, loadLanes(w2 + i, lanes));
        s3 += pairTerms(x, loadLanes(w3 + i, lanes));
        s4 += pairTerms(x, loadLanes(w4 + i, lanes));
        s5 += pairTerms(x, loadLanes(w5 + i, lanes));
    }
    storeSixSums(half(s0), half(s1), half(s2), half(s3), half(s4), half(s5), out);
}

__attribute__((target(LUMOX_AVX512_TARGET))) void trainWeights6Avx512(const int16_t* t,
                                                                      int16_t* const* w, int n,
                                                                      const int32_t* e) {
    const int count = (n + 7) & ~7;
    // Local copies of the set pointers: the weight stores could alias w as far as the compiler
    // knows.
    int16_t* sets[6];
    for (int k = 0; k < 6; ++k) sets[k] = w[k];
    __m512i error[6];
    for (int k = 0; k < 6; ++k) error[k] = _mm512_set1_epi16(static_cast<int16_t>(e[k]));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i x = loadLanes(t + i);
        const __m512i doubled = _mm512_adds_epi16(x, x);
        for (int k = 0; k < 6; ++k) {
            int16_t* p = sets[k] + i;
            _mm512_storeu_si512(p, trained(loadLanes(p), doubled, error[k]));
        }
    }
    if (i < count) {
        const __mmask32 lanes = tailLanes(i, count);
        const __m512i x = loadLanes(t + i, lanes);
        const __m512i doubled = _mm512_adds_epi16(x, x);
        for (int k = 0; k < 6; ++k) {
            int16_t* p = sets[k] + i;
            _mm512_mask_storeu_epi16(p, lanes, trained(loadLanes(p, lanes), doubled, error[k]));
        }
    }
}

// The AVX2 form's pass with lane masks instead of masked moves and a truncating narrow (vpmovdw)
// for the low 16 bits of each lane. Lanes 6 and 7 load as 0, so their stretched values are 0.
__attribute__((target(LUMOX_AVX512_TARGET))) void squashSixAvx512(const int32_t* dot,
                                                                  int32_t* probability,
                                                                  int16_t* stretched) {
    constexpr __mmask8 six = 0x3F;
    const __m256i d = _mm256_maskz_loadu_epi32(six, dot);
    const __m256i s = _mm256_srai_epi32(
        _mm256_mullo_epi32(d, _mm256_set1_epi32(static_cast<int32_t>(firstLayerScale))),
        firstLayerShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stretched), _mm256_cvtepi32_epi16(s));
    // logistic(s): s clamped to -2048..2048 indexes the table from its middle.
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(s, _mm256_set1_epi32(-2048)), _mm256_set1_epi32(2048));
    const __m256i index = _mm256_add_epi32(clamped, _mm256_set1_epi32(2048));
    const __m256i pairs = _mm256_mmask_i32gather_epi32(
        _mm256_setzero_si256(), six, index, reinterpret_cast<const int*>(paddedLogistic.data()), 2);
    // Each lane read two entries; the low one is the value (0..4095, so no sign to extend).
    const __m256i p = _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
    _mm256_mask_storeu_epi32(probability, six, p);
}

}  // namespace lumox

#endif
