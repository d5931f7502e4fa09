// Declarations of the vector forms of the mixer kernels; only MixerKernels.cpp and the tests of
// the kernels should need them. Each form lives in its own file, compiled for its own target.
#pragma once

#include <cstdint>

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
#endif

}  // namespace lumox
