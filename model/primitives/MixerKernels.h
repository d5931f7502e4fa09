// The two hot loops of the mixer, in a portable scalar form and in vector forms that compute
// exactly the same values. The forms are chosen once, when a mixer is created.
#pragma once

#include <cstdint>

namespace lumox {

// Sum over pairs k of (t[2k]*w[2k] + t[2k+1]*w[2k+1]) >> 8, with 32-bit wrap-around, over n
// rounded up to a multiple of 8 (the padding lanes are read and must hold 0 in t).
using DotProductFn = int32_t (*)(const int16_t* t, const int16_t* w, int n);
// For each of n (rounded up to a multiple of 8) lanes, in 16-bit saturating arithmetic:
// w += (sat(((sat(2t) * e) >> 16) + 1)) >> 1.
using TrainWeightsFn = void (*)(const int16_t* t, int16_t* w, int n, int e);

// How many weight sets the six-set forms take: the first layer's selected sets.
constexpr int kernelSetCount = 6;

// The same two loops over six weight sets at once (the first layer's selected sets), reading
// the inputs once: out[k] = dot(t, w[k]); w[k] trained with e[k].
using DotProducts6Fn = void (*)(const int16_t* t, const int16_t* const* w, int n, int32_t* out);
using TrainWeights6Fn = void (*)(const int16_t* t, int16_t* const* w, int n, const int32_t* e);

// The fixed-point scale of a first-layer dot product, s = (dot * 5) >> 8 with the product
// wrapping in 32 bits. Archives depend on both.
constexpr uint32_t firstLayerScale = 5;
constexpr int firstLayerShift = 8;

// The six first-layer results from their dot products: for k = 0..5, s = (dot[k] * 5) >> 8,
// probability[k] = logistic(s) and stretched[k] = s cut to 16 bits (the output layer's input);
// stretched[6] and stretched[7], the output layer's padding lanes, are set to 0.
using SquashSixFn = void (*)(const int32_t* dot, int32_t* probability, int16_t* stretched);

// The forms of every vector kernel of the model (the mixer's and the context tables'): each gives
// the same values as the scalar form, bit for bit. Avx512 needs AVX-512 F, BW, VL and VBMI.
enum class MixerKernel { Scalar, Sse2, Avx2, Avx512 };
constexpr MixerKernel allKernelForms[] = {MixerKernel::Scalar, MixerKernel::Sse2, MixerKernel::Avx2,
                                          MixerKernel::Avx512};

struct MixerKernels {
    DotProductFn dotProduct;
    TrainWeightsFn trainWeights;
    DotProducts6Fn dotProducts6;
    TrainWeights6Fn trainWeights6;
    SquashSixFn squashSix;
};

// The best form this CPU runs (AVX-512, else AVX2, else SSE2; scalar on other processors or
// when the build disables vector code).
MixerKernel bestMixerKernel();
// Whether this build has the form and this CPU can run it.
bool kernelFormAvailable(MixerKernel kernel);
// The form's name in lower case: "scalar", "sse2", "avx2", "avx512".
const char* kernelFormName(MixerKernel kernel);
// The functions of one form; asking for a form the CPU lacks gives the scalar form.
MixerKernels mixerKernels(MixerKernel kernel);

int32_t dotProductScalar(const int16_t* t, const int16_t* w, int n);
void trainWeightsScalar(const int16_t* t, int16_t* w, int n, int e);
void squashSixScalar(const int32_t* dot, int32_t* probability, int16_t* stretched);

}  // namespace lumox
