// The scalar mixer kernels, which every vector form must match bit for bit, and the choice of
// the form a mixer uses.
#include "model/primitives/MixerKernels.h"

#include <algorithm>

#include "model/primitives/MixerKernelsVector.h"
#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// Computes the mixer's dot products, weight updates and six first-layer outputs in plain integer
// code, and picks at run time which form of these loops a mixer gets. The CPU checks feed
// kernelFormAvailable(), which both the search for the best form and the building of the function
// table consult. The loops here run over n rounded up to a multiple of 8 (9 becomes 16), so arrays
// must extend that far.
int paddedCount(int n) { return (n + 7) & ~7; }

// Branch-free, so that the compiler can turn the scalar loops into vector code of its own.
int16_t saturate16(int32_t x) { return static_cast<int16_t>(std::min(std::max(x, -32768), 32767)); }

// The six-set forms of a kernel that has none of its own: the single-set form six times.
template <DotProductFn dot>
void dotProducts6Each(const int16_t* t, const int16_t* const* w, int n, int32_t* out) {
    for (int k = 0; k < 6; ++k) out[k] = dot(t, w[k], n);
}

// Sets are trained in order, set k with its own error e[k], all from the same inputs.
template <TrainWeightsFn train>
void trainWeights6Each(const int16_t* t, int16_t* const* w, int n, const int32_t* e) {
    for (int k = 0; k < 6; ++k) train(t, w[k], n, e[k]);
}

}  // namespace

int32_t dotProductScalar(const int16_t* t, const int16_t* w, int n) {
    const int count = paddedCount(n);
    uint32_t sum = 0;
    for (int k = 0; k < count; k += 2) {
        // The pair sum wraps exactly like a 16x16+16x16 multiply-add lane: (-32768)^2 * 2 is
        // 2^31, which reads back as -2^31 before the shift.
        const uint32_t pair = static_cast<uint32_t>(int32_t{t[k]} * w[k]) +
                              static_cast<uint32_t>(int32_t{t[k + 1]} * w[k + 1]);
        // Each pair is shifted before it is added, and the shift rounds down, so the order
        // matters: pairs of 255 and 1 give 0 + 0, while shifting their total of 256 would give 1.
        // The unsigned sum makes overflow wrap.
        sum += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
    }
    return static_cast<int32_t>(sum);
}

void trainWeightsScalar(const int16_t* t, int16_t* w, int n, int e) {
    const int count = paddedCount(n);
    // Only the low 16 bits of the error count, as in the vector lanes: 40000 acts as -25536.
    const int32_t error = static_cast<int16_t>(e);
    for (int i = 0; i < count; ++i) {
        const int32_t a = saturate16(2 * int32_t{t[i]});
        // With t = 1000 and error = 500, a is 2000, b is 1000000 >> 16 = 15, c is 16 and the
        // weight grows by 8. A zero input or error gives c = 1, which shifts to 0 and leaves the
        // weight unchanged, so zero padding lanes train nothing.
        const int32_t b = (a * error) >> 16;
        const int32_t c = saturate16(b + 1);
        w[i] = saturate16(w[i] + (c >> 1));
    }
}

void squashSixScalar(const int32_t* dot, int32_t* probability, int16_t* stretched) {
    for (int k = 0; k < 6; ++k) {
        // The product is unsigned so that it may wrap, then signed again so that the shift keeps
        // the sign and rounds down: 1000 gives 19, -1000 gives -20.
        const int s = static_cast<int32_t>(static_cast<uint32_t>(dot[k]) * firstLayerScale) >>
                      firstLayerShift;
        probability[k] = logistic(s);
        stretched[k] = static_cast<int16_t>(s);
    }
    stretched[6] = 0;
    stretched[7] = 0;
}

#ifdef LUMOX_HAVE_X86_KERNELS
// AVX2 alone is not enough: the context table's victim search in this form uses an SSE4.1 minimum.
bool cpuHasAvx2Forms() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}

// VBMI is needed for the byte permute that ranks the slots in a bucket.
bool cpuHasAvx512Forms() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

bool kernelFormAvailable(MixerKernel kernel) {
#ifdef LUMOX_HAVE_X86_KERNELS
    switch (kernel) {
        case MixerKernel::Scalar:
            return true;
        case MixerKernel::Sse2:
            return __builtin_cpu_supports("sse2");
        case MixerKernel::Avx2:
            return cpuHasAvx2Forms();
        case MixerKernel::Avx512:
            return cpuHasAvx512Forms();
    }
    // Reached only by a value outside the enum, which counts as unavailable.
    return false;
#else
    return kernel == MixerKernel::Scalar;
#endif
}

const char* kernelFormName(MixerKernel kernel) {
    switch (kernel) {
        case MixerKernel::Scalar:
            return "scalar";
        case MixerKernel::Sse2:
            return "sse2";
        case MixerKernel::Avx2:
            return "avx2";
        case MixerKernel::Avx512:
            return "avx512";
    }
    return "unknown";
}

MixerKernel bestMixerKernel() {
    // Widest first, as the first available form wins: a CPU with AVX-512 F but no VBMI falls
    // through to the AVX2 check.
    for (MixerKernel k : {MixerKernel::Avx512, MixerKernel::Avx2, MixerKernel::Sse2}) {
        if (kernelFormAvailable(k)) return k;
    }
    return MixerKernel::Scalar;
}

MixerKernels mixerKernels(MixerKernel kernel) {
    // Checked before any table is built, so the caller never receives functions this CPU cannot
    // run.
    if (!kernelFormAvailable(kernel)) kernel = MixerKernel::Scalar;
#ifdef LUMOX_HAVE_X86_KERNELS
    if (kernel == MixerKernel::Avx512) {
        return {dotProductAvx512, trainWeightsAvx512, dotProducts6Avx512, trainWeights6Avx512,
                squashSixAvx512};
    }
    if (kernel == MixerKernel::Avx2) {
        return {dotProductAvx2, trainWeightsAvx2, dotProducts6Avx2, trainWeights6Avx2,
                squashSixAvx2};
    }
    if (kernel == MixerKernel::Sse2) {
        // Single-set loops and the scalar squash can be mixed here because every form returns
        // identical values.
        return {dotProductSse2, trainWeightsSse2, dotProducts6Each<dotProductSse2>,
                trainWeights6Each<trainWeightsSse2>, squashSixScalar};
    }
#else
    (void)kernel;
#endif
    return {dotProductScalar, trainWeightsScalar, dotProducts6Each<dotProductScalar>,
            trainWeights6Each<trainWeightsScalar>, squashSixScalar};
}

}  // namespace lumox
