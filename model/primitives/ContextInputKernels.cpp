// The scalar form of pass 2, which every vector form must match value for value, and the choice
// of the form a table uses.
#include "model/primitives/ContextInputKernels.h"

#include "model/primitives/ContextInputKernelsVector.h"

namespace lumox {

namespace {

// The six inputs of context i in order (the tagged input third). The inputs are formed with
// masks rather than branches: whether the run's byte agrees with the bits so far, and whether a
// state has seen no zeros or no ones, are as good as random from one context to the next.
void formSix(const ContextValues& v, int i, int bitPosition, int partialByte, int16_t* x) {
    const int runShift = 8 - bitPosition;
    const int runBitShift = 7 - bitPosition;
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
    x[0] = static_cast<int16_t>(runInput);
    x[1] = static_cast<int16_t>(st);
    x[2] = static_cast<int16_t>(q8 * 2 - 255);
    x[3] = static_cast<int16_t>((st & zerosMask) - (st & onesMask));
    x[4] = static_cast<int16_t>((q8 & zerosMask) - ((255 - q8) & onesMask));
    x[5] = static_cast<int16_t>(((255 - q8) & zerosMask) - (q8 & onesMask));
}

}  // namespace

int formContextInputsScalar(const ContextValues& v, int count, int bitPosition, int partialByte,
                            int perContext, bool oddStart, int16_t* out) {
    int16_t x[ContextValues::capacity][6];
    int known = 0;
    for (int i = 0; i < count; ++i) {
        formSix(v, i, bitPosition, partialByte, x[i]);
        known += (v.runByteShape[i] & stateEmpty) == 0;
    }
    if (perContext == 6) {
        for (int i = 0; i < count; ++i) {
            for (int r = 0; r < 6; ++r) *out++ = x[i][r];
        }
        return known;
    }
    // Input r (0..4) of the five of context i: the six without the tagged one.
    const auto five = [&](int i, int r) { return x[i][r < 2 ? r : r + 1]; };
    int i = 0;
    if (oddStart && count > 0) {
        for (int r = 0; r < 5; ++r) *out++ = five(0, r);
        i = 1;
    }
    for (; i < count; i += pairedGroupSize) {
        const int n = count - i < pairedGroupSize ? count - i : pairedGroupSize;
        // Pair kind k: inputs 2k and 2k + 1 of the ten of contexts a, a + 1 taken in order.
        for (int k = 0; k < 5; ++k) {
            for (int a = i; a + 1 < i + n; a += 2) {
                *out++ = five(a + (2 * k) / 5, (2 * k) % 5);
                *out++ = five(a + (2 * k + 1) / 5, (2 * k + 1) % 5);
            }
        }
        if (n % 2 != 0) {
            for (int r = 0; r < 5; ++r) *out++ = five(i + n - 1, r);
        }
    }
    return known;
}

FormContextInputsFn contextInputKernel(MixerKernel kernel) {
    if (!kernelFormAvailable(kernel)) return formContextInputsScalar;
#ifdef LUMOX_HAVE_X86_KERNELS
    switch (kernel) {
        case MixerKernel::Avx512:
            return formContextInputsAvx512;
        case MixerKernel::Avx2:
            return formContextInputsAvx2;
        case MixerKernel::Sse2:
            return formContextInputsSse2;
        case MixerKernel::Scalar:
            break;
    }
#endif
    return formContextInputsScalar;
}

}  // namespace lumox
