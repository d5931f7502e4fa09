// AVX2 form of the mixer kernels: sixteen 16-bit lanes per step, a last group of eight lanes
// when the padded count is an odd multiple of 8.
#include "model/primitives/MixerKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "model/primitives/MixerKernels.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

// Only these functions are compiled for AVX2 (through the target attribute, not a file-wide
// -mavx2), so no inline function shared with other files can be emitted with AVX2 code.
__attribute__((target("avx2"))) int32_t dotProductAvx2(const int16_t* t, const int16_t* w, int n) {
    const int count = (n + 7) & ~7;
    __m256i sum = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_madd_epi16(x, y), 8));
    }
    __m128i low = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    if (i < count) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
        low = _mm_add_epi32(low, _mm_srai_epi32(_mm_madd_epi16(x, y), 8));
    }
    low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(low);
}

__attribute__((target("avx2"))) void trainWeightsAvx2(const int16_t* t, int16_t* w, int n, int e) {
    const int count = (n + 7) & ~7;
    const __m256i error = _mm256_set1_epi16(static_cast<int16_t>(e));
    const __m256i one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        __m256i* wp = reinterpret_cast<__m256i*>(w + i);
        x = _mm256_adds_epi16(x, x);
        x = _mm256_mulhi_epi16(x, error);
        x = _mm256_srai_epi16(_mm256_adds_epi16(x, one), 1);
        _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), x));
    }
    if (i < count) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        x = _mm_adds_epi16(x, x);
        x = _mm_mulhi_epi16(x, _mm256_castsi256_si128(error));
        x = _mm_srai_epi16(_mm_adds_epi16(x, _mm256_castsi256_si128(one)), 1);
        _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), x));
    }
}

namespace {

// Eight 32-bit lanes that wrap on addition. The sums below use its operator += rather than
// _mm256_add_epi32: with the intrinsic, g++ 12 copied each of the six sums to a new register on
// every step of the loop (28 instructions per group of inputs instead of 22).
typedef uint32_t WrappingLanes __attribute__((vector_size(32)));

// The sixteen inputs at t against the sixteen weights at w: eight shifted pair sums.
__attribute__((target("avx2"))) inline WrappingLanes pairTerms(__m256i t, const int16_t* w) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    return reinterpret_cast<WrappingLanes>(_mm256_srai_epi32(_mm256_madd_epi16(t, y), 8));
}

}  // namespace

__attribute__((target("avx2"))) inline __m256i v(WrappingLanes a) {
    return reinterpret_cast<__m256i>(a);
}

// The eight pair sums of the low eight lanes of t and w, in the low half (the high half zero).
__attribute__((target("avx2"))) inline WrappingLanes lowPairTerms(__m128i t, const int16_t* w) {
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i p = _mm_srai_epi32(_mm_madd_epi16(t, y), 8);
    return reinterpret_cast<WrappingLanes>(_mm256_zextsi128_si256(p));
}

// The six-set forms: each group of inputs is loaded once for all six sets. Per set the sums and
// updates are exactly those of the single-set forms above.
__attribute__((target("avx2"))) void dotProducts6Avx2(const int16_t* t, const int16_t* const* w,
                                                      int n, int32_t* out) {
    const int count = (n + 7) & ~7;
    // Named sums and set pointers rather than arrays: g++ kept arrays of them on the stack.
    const int16_t* w0 = w[0];
    const int16_t* w1 = w[1];
    const int16_t* w2 = w[2];
    const int16_t* w3 = w[3];
    const int16_t* w4 = w[4];
    const int16_t* w5 = w[5];
    WrappingLanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        s0 += pairTerms(x, w0 + i);
        s1 += pairTerms(x, w1 + i);
        s2 += pairTerms(x, w2 + i);
        s3 += pairTerms(x, w3 + i);
        s4 += pairTerms(x, w4 + i);
        s5 += pairTerms(x, w5 + i);
    }
    if (i < count) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        s0 += lowPairTerms(x, w0 + i);
        s1 += lowPairTerms(x, w1 + i);
        s2 += lowPairTerms(x, w2 + i);
        s3 += lowPairTerms(x, w3 + i);
        s4 += lowPairTerms(x, w4 + i);
        s5 += lowPairTerms(x, w5 + i);
    }
    storeSixSums(v(s0), v(s1), v(s2), v(s3), v(s4), v(s5), out);
}

__attribute__((target("avx2"))) void trainWeights6Avx2(const int16_t* t, int16_t* const* w, int n,
                                                       const int32_t* e) {
    const int count = (n + 7) & ~7;
    // Local copies of the set pointers: the weight stores could alias w as far as the compiler
    // knows, and it would reload all six after every store.
    int16_t* sets[6];
    for (int k = 0; k < 6; ++k) sets[k] = w[k];
    __m256i error[6];
    for (int k = 0; k < 6; ++k) error[k] = _mm256_set1_epi16(static_cast<int16_t>(e[k]));
    const __m256i one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
        x = _mm256_adds_epi16(x, x);
        for (int k = 0; k < 6; ++k) {
            __m256i d = _mm256_mulhi_epi16(x, error[k]);
            d = _mm256_srai_epi16(_mm256_adds_epi16(d, one), 1);
            __m256i* wp = reinterpret_cast<__m256i*>(sets[k] + i);
            _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), d));
        }
    }
    if (i < count) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        x = _mm_adds_epi16(x, x);
        for (int k = 0; k < 6; ++k) {
            __m128i d = _mm_mulhi_epi16(x, _mm256_castsi256_si128(error[k]));
            d = _mm_srai_epi16(_mm_adds_epi16(d, _mm256_castsi256_si128(one)), 1);
            __m128i* wp = reinterpret_cast<__m128i*>(sets[k] + i);
            _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), d));
        }
    }
}

constexpr std::array<int16_t, logisticTable.size() + 1> paddedLogistic = [] {
    std::array<int16_t, logisticTable.size() + 1> t{};
    for (std::size_t i = 0; i < logisticTable.size(); ++i) t[i] = logisticTable[i];
    return t;
}();

// All six in eight 32-bit lanes (lanes 6 and 7 hold 0), the logistic values by one gather.
__attribute__((target("avx2"))) void squashSixAvx2(const int32_t* dot, int32_t* probability,
                                                   int16_t* stretched) {
    const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
    const __m256i d = _mm256_maskload_epi32(dot, six);
    const __m256i s = _mm256_srai_epi32(
        _mm256_mullo_epi32(d, _mm256_set1_epi32(static_cast<int32_t>(firstLayerScale))),
        firstLayerShift);
    // The low 16 bits of each lane, gathered into the low eight 16-bit lanes.
    const __m256i low16 = _mm256_shuffle_epi8(
        s, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8,
                            9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i packed = _mm256_permute4x64_epi64(low16, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stretched), _mm256_castsi256_si128(packed));
    // logistic(s): s clamped to -2048..2048 indexes the table from its middle.
    const __m256i clamped =
        _mm256_min_epi32(_mm256_max_epi32(s, _mm256_set1_epi32(-2048)), _mm256_set1_epi32(2048));
    const __m256i index = _mm256_add_epi32(clamped, _mm256_set1_epi32(2048));
    const __m256i pairs = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int*>(paddedLogistic.data()), index, six, 2);
    // Each lane read two entries; the low one is the value (0..4095, so no sign to extend).
    const __m256i p = _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
    _mm256_maskstore_epi32(probability, six, p);
}

}  // namespace lumox

#endif
