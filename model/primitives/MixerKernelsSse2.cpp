// SSE2 form of the mixer kernels: eight 16-bit lanes per step.
#include "model/primitives/MixerKernelsVector.h"

#ifdef LUMOX_HAVE_X86_KERNELS

#include <emmintrin.h>

namespace lumox {

// The target attribute keeps this file correct on 32-bit x86 builds without -msse2; it is a
// no-op on x86-64, where SSE2 is the baseline.
__attribute__((target("sse2"))) int32_t dotProductSse2(const int16_t* t, const int16_t* w, int n) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
        // madd forms the wrapping pair sums; the shift applies to each pair before the sum.
        sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(x, y), 8));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

__attribute__((target("sse2"))) void trainWeightsSse2(const int16_t* t, int16_t* w, int n, int e) {
    const __m128i error = _mm_set1_epi16(static_cast<int16_t>(e));
    const __m128i one = _mm_set1_epi16(1);
    for (int i = 0; i < n; i += 8) {
        __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t + i));
        __m128i* wp = reinterpret_cast<__m128i*>(w + i);
        x = _mm_adds_epi16(x, x);
        x = _mm_mulhi_epi16(x, error);
        x = _mm_srai_epi16(_mm_adds_epi16(x, one), 1);
        _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), x));
    }
}

}  // namespace lumox

#endif
