// Declarations of the vector forms of the mixer kernels; only MixerKernels.cpp and the tests of
// the kernels should need them. Each form lives in its own file, compiled for its own target.
#pragma once

#include <array>
#include <cstdint>

#if !defined(LUMOX_SCALAR_ONLY) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "model/primitives/NumericTables.h"

namespace lumox {

#if !defined(LUMOX_SCALAR_ONLY) && (defined(__x86_64__) || defined(__i386__))
#define LUMOX_HAVE_X86_KERNELS 1
int32_t dotProductSse2(const int16_t* t, const int16_t* w, int n);
void trainWeightsSse2(const int16_t* t, int16_t* w, int n, int e);
int32_t dotProductAvx2(const int16_t* t, const int16_t* w, int n);
void trainWeightsAvx2(const int16_t* t, int16_t* w, int n, int e);
void dotProducts6Avx2(const int16_t* t, const int16_t* const* w, int n, int32_t* out);
void trainWeights6Avx2(const int16_t* t, int16_t* const* w, int n, const int32_t* e);
void squashSixAvx2(const int32_t* dot, int32_t* probability, int16_t* stretched);
int32_t dotProductAvx512(const int16_t* t, const int16_t* w, int n);
void trainWeightsAvx512(const int16_t* t, int16_t* w, int n, int e);
void dotProducts6Avx512(const int16_t* t, const int16_t* const* w, int n, int32_t* out);
void trainWeights6Avx512(const int16_t* t, int16_t* const* w, int n, const int32_t* e);
void squashSixAvx512(const int32_t* dot, int32_t* probability, int16_t* stretched);
// The CPU features of the AVX-512 forms, as __builtin_cpu_supports names them and as the target
// attributes of their functions list them.
bool cpuHasAvx512Forms();
// The AVX-512 and AVX2 forms' bucket search, for the tests of the forms.
struct Bucket;
int bucketVictimAvx512(const uint8_t* bytes);
int bucketVictimAvx2(const uint8_t* bytes);
uint8_t* findInBucketAvx512(Bucket& bucket, uint16_t checksum);
// logisticTable with one more entry, so that the four bytes a 32-bit gather reads at the last
// entry stay inside the table.
extern const std::array<int16_t, logisticTable.size() + 1> paddedLogistic;
// The same for the AVX2 forms of the context walk.
bool cpuHasAvx2Forms();
#define LUMOX_AVX2_TARGET "avx2,sse4.1,popcnt,bmi,bmi2"
#define LUMOX_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,avx2,bmi,bmi2,popcnt"

// The horizontal sums of six vectors of eight 32-bit lanes to out[0..5], for the six-set dot
// products: three rounds of pairwise adds (hadd) and one add of the two halves, instead of
// three shuffles and adds per set. Every sum wraps modulo 2^32, so the order of the additions
// does not matter.
__attribute__((target("avx2"))) inline void storeSixSums(__m256i s0, __m256i s1, __m256i s2,
                                                         __m256i s3, __m256i s4, __m256i s5,
                                                         int32_t* out) {
    const __m256i s01 = _mm256_hadd_epi32(s0, s1);
    const __m256i s23 = _mm256_hadd_epi32(s2, s3);
    const __m256i s45 = _mm256_hadd_epi32(s4, s5);
    const __m256i s0123 = _mm256_hadd_epi32(s01, s23);  // per half: sets 0, 1, 2, 3
    const __m256i s4545 = _mm256_hadd_epi32(s45, s45);  // per half: sets 4, 5, 4, 5
    const __m128i first4 =
        _mm_add_epi32(_mm256_castsi256_si128(s0123), _mm256_extracti128_si256(s0123, 1));
    const __m128i last2 =
        _mm_add_epi32(_mm256_castsi256_si128(s4545), _mm256_extracti128_si256(s4545, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4), last2);
}
#endif

}  // namespace lumox
