// The scalar form of pass 2, which every vector form must match value for value, and the choice
// of the form a table uses.
#include "model/primitives/ContextInputKernels.h"

#include "model/primitives/ContextInputKernelsVector.h"

namespace lumox {

// The inputs are formed with masks rather than branches: whether the run's byte agrees with the
// bits so far, and whether a state has seen no zeros or no ones, are as good as random from one
// context to the next.
void formContextInputsScalar(const ContextValues& v, int count, int bitPosition, int partialByte,
                             int perContext, int16_t* out) {
    const int runShift = 8 - bitPosition;
    const int runBitShift = 7 - bitPosition;
    for (int i = 0; i < count; ++i) {
        const int shape = v.runByteShape[i];
        const int runByte = shape & 255;
        const int runAgrees = -static_cast<int>(((runByte + 256) >> runShift) == partialByte);
        const int runNegative = ((runByte >> runBitShift) & 1) - 1;  // -1 when the run says 0
        const int strength = v.strength[i];
        const int runInput = ((strength ^ runNegative) - runNegative) & runAgrees;
        const int q8 = v.probability[i] >> 4;
        const int st = v.stretched[i];
        const int zerosMask = -((shape & stateNoZeros) != 0);
        const int onesMask = -((shape & stateNoOnes) != 0);
        *out++ = static_cast<int16_t>(runInput);
        *out++ = static_cast<int16_t>(st);
        if (perContext == 6) *out++ = static_cast<int16_t>(q8 * 2 - 255);
        *out++ = static_cast<int16_t>((st & zerosMask) - (st & onesMask));
        *out++ = static_cast<int16_t>((q8 & zerosMask) - ((255 - q8) & onesMask));
        *out++ = static_cast<int16_t>(((255 - q8) & zerosMask) - (q8 & onesMask));
    }
}

FormContextInputsFn contextInputKernel(MixerKernel kernel) {
#ifdef LUMOX_HAVE_X86_KERNELS
    if (kernel == MixerKernel::Avx2 && __builtin_cpu_supports("avx2")) {
        return formContextInputsAvx2;
    }
    if (kernel == MixerKernel::Sse2 && __builtin_cpu_supports("sse2")) {
        return formContextInputsSse2;
    }
#else
    (void)kernel;
#endif
    return formContextInputsScalar;
}

}  // namespace lumox
