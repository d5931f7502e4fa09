// The scalar kernels against hand-worked values, and every vector form against the scalar one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/primitives/MixerKernels.h"

namespace lumox {
namespace {

// 16-byte aligned lanes with room for padding, as the mixer lays them out.
struct alignas(32) Lanes {
    int16_t v[512] = {};
};

std::string kernelName(const testing::TestParamInfo<MixerKernel>& info) {
    return kernelFormName(info.param);
}

class MixerKernelForm : public testing::TestWithParam<MixerKernel> {
protected:
    void SetUp() override {
        if (!kernelFormAvailable(GetParam()))
            GTEST_SKIP() << "form not available on this CPU/build";
        kernels = mixerKernels(GetParam());
    }
    MixerKernels kernels{};
};

TEST_P(MixerKernelForm, DotProductShiftsEachPairBeforeSumming) {
    struct Case {
        const char* what;
        std::vector<int16_t> t, w;
        int n;
        int32_t expected;
    };
    const Case cases[] = {
        {"pair sum 255 shifts to 0", {1, 1}, {128, 127}, 2, 0},
        {"pair sum 256 shifts to 1", {1, 1}, {256, 0}, 2, 1},
        {"two pairs of 255 stay 0", {1, 1, 1, 1}, {128, 127, 128, 127}, 4, 0},
        {"negative pair shifts down", {-1, 0}, {1, 0}, 2, -1},
        // (-32768)^2 * 2 = 2^31 wraps to -2^31 inside the pair, then shifts to -2^23.
        {"pair sum wraps", {-32768, -32768}, {-32768, -32768}, 2, -8388608},
        {"n = 0 reads nothing", {5, 5}, {5, 5}, 0, 0},
        // Three inputs read eight lanes: lanes 3..7 count although n is 3.
        {"odd count reads padding lanes",
         {0, 0, 0, 0, 0, 0, 256, 0},
         {0, 0, 0, 0, 0, 0, 1, 0},
         3,
         1},
    };
    for (const Case& c : cases) {
        Lanes t, w;
        for (std::size_t i = 0; i < c.t.size(); ++i) t.v[i] = c.t[i];
        for (std::size_t i = 0; i < c.w.size(); ++i) w.v[i] = c.w[i];
        EXPECT_EQ(kernels.dotProduct(t.v, w.v, c.n), c.expected) << c.what;
    }
}

TEST_P(MixerKernelForm, DotProductOfFullMixerWidth) {
    // 448 lanes of 32767^2: each pair gives 2147352578 >> 8 = 8388096, the sum 224 times that.
    Lanes t, w;
    for (int i = 0; i < 448; ++i) t.v[i] = w.v[i] = 32767;
    EXPECT_EQ(kernels.dotProduct(t.v, w.v, 448), 224 * 8388096);
    for (int i = 0; i < 448; ++i) t.v[i] = -32767;
    EXPECT_EQ(kernels.dotProduct(t.v, w.v, 448), 224 * -8388097);
}

TEST_P(MixerKernelForm, TrainWeightsStepsAndSaturation) {
    struct Case {
        const char* what;
        int16_t t, w;
        int e;
        int16_t expected;
    };
    const Case cases[] = {
        {"e = 0 adds (0 + 1) >> 1 = 0", 12345, 100, 0, 100},
        {"t = 0 adds 0 for a positive e", 0, 100, 28672, 100},
        {"t = 0 adds 0 for a negative e", 0, 100, -28672, 100},
        // 2 * 20000 saturates to 32767: (32767 * 28672) >> 16 = 14335, (14335 + 1) >> 1 = 7168
        // (without saturation it would be 8750).
        {"doubled input saturates", 20000, 0, 28672, 7168},
        {"doubled input saturates, negative e", 20000, 0, -28672, -7168},
        {"doubled negative input saturates", -20000, 0, 28672, -7168},
        {"weight at 32767 stays", 20000, 32767, 28672, 32767},
        {"weight at -32768 stays", 20000, -32768, -28672, -32768},
        {"small product rounds to 0", 1, 7, 1000, 7},
        // (2 * 1000 * -1000) >> 16 = -31, (-31 + 1) >> 1 = -15.
        {"negative step rounds down", 1000, 0, -1000, -15},
        // The error is taken as a 16-bit value: 65536 + 1000 acts as 1000.
        {"error truncated to 16 bits", 1000, 0, 65536 + 1000, 15},
    };
    for (const Case& c : cases) {
        Lanes t, w;
        for (int i = 0; i < 8; ++i) {
            t.v[i] = c.t;
            w.v[i] = c.w;
        }
        kernels.trainWeights(t.v, w.v, 8, c.e);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(w.v[i], c.expected) << c.what << " lane " << i;
    }
}

TEST_P(MixerKernelForm, TrainWeightsTouchesExactlyThePaddedCount) {
    // 9 rounds up to 16 lanes, 41 to 48 (a full step of 32 lanes and a part of one).
    for (const int n : {9, 41}) {
        Lanes t, w;
        for (int i = 0; i < 64; ++i) t.v[i] = 10000;
        kernels.trainWeights(t.v, w.v, n, 20000);
        const int padded = (n + 7) & ~7;
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(w.v[i] != 0, i < padded) << "n " << n << " lane " << i;
    }
}

// Every vector form gives the scalar form's values, on random data and on extremes, for counts
// that are and are not multiples of 8 and 16.
TEST_P(MixerKernelForm, MatchesScalarForm) {
    std::mt19937 rng(20261222);
    const int counts[] = {1, 3, 8, 9, 16, 17, 24, 33, 48, 56, 448};
    const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    const int errors[] = {0, 1, -1, 28672, -28672, 32767, -32768, 8190, -8190};
    for (int pattern = 0; pattern < 4; ++pattern) {
        for (int n : counts) {
            for (int e : errors) {
                Lanes t, w;
                for (int i = 0; i < 448; ++i) {
                    switch (pattern) {
                        case 0:
                            t.v[i] = static_cast<int16_t>(rng());
                            w.v[i] = static_cast<int16_t>(rng());
                            break;
                        case 1:  // stretched inputs and weights near their usual range
                            t.v[i] = static_cast<int16_t>(static_cast<int>(rng() % 4095) - 2047);
                            w.v[i] = static_cast<int16_t>(static_cast<int>(rng() % 2048) - 1024);
                            break;
                        case 2:
                            t.v[i] = extremes[rng() % 7];
                            w.v[i] = extremes[rng() % 7];
                            break;
                        default:  // saturated weights that keep being pushed outwards
                            t.v[i] = (i & 1) ? 32767 : -32768;
                            w.v[i] = (i & 2) ? 32767 : -32768;
                            break;
                    }
                }
                Lanes wScalar = w;
                EXPECT_EQ(kernels.dotProduct(t.v, w.v, n), dotProductScalar(t.v, w.v, n))
                    << "pattern " << pattern << " n " << n;
                kernels.trainWeights(t.v, w.v, n, e);
                trainWeightsScalar(t.v, wScalar.v, n, e);
                for (int i = 0; i < 512; ++i) {
                    ASSERT_EQ(w.v[i], wScalar.v[i])
                        << "pattern " << pattern << " n " << n << " e " << e << " lane " << i;
                }
            }
        }
    }
}

// The six-set forms give, per set, what the scalar single-set form gives, and leave the lanes
// beyond the padded count alone.
TEST_P(MixerKernelForm, SixSetFormsMatchScalarPerSet) {
    std::mt19937 rng(20261223);
    const int counts[] = {3, 8, 16, 24, 40, 48, 56, 448};
    for (int n : counts) {
        Lanes t;
        Lanes w[6], wScalar[6];
        int16_t* sets[6];
        const int16_t* readSets[6];
        int32_t errors[6];
        for (int i = 0; i < 448; ++i) t.v[i] = static_cast<int16_t>(rng());
        for (int k = 0; k < 6; ++k) {
            for (int i = 0; i < 512; ++i) w[k].v[i] = static_cast<int16_t>(rng());
            wScalar[k] = w[k];
            sets[k] = w[k].v;
            readSets[k] = w[k].v;
            errors[k] = static_cast<int>(rng() % 57331) - 28665;
        }
        int32_t dots[6];
        kernels.dotProducts6(t.v, readSets, n, dots);
        kernels.trainWeights6(t.v, sets, n, errors);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(dots[k], dotProductScalar(t.v, wScalar[k].v, n)) << "n " << n << " set " << k;
            trainWeightsScalar(t.v, wScalar[k].v, n, errors[k]);
            for (int i = 0; i < 512; ++i) {
                ASSERT_EQ(w[k].v[i], wScalar[k].v[i]) << "n " << n << " set " << k << " lane " << i;
            }
        }
    }
}

// Each form squashes six dot products as the scalar form does, on random values, on values
// around the ends of the logistic table and on values whose scaling wraps; the two padding lanes
// of the stretched values are zeroed whatever they held.
TEST_P(MixerKernelForm, SquashSixMatchesScalarForm) {
    // 104857 * 5 >> 8 = 2047 and 104858 * 5 >> 8 = 2048: the last entries of the table.
    const int32_t edges[] = {
        0,       1,       -1,      255,      -256,       104857,          104858,    104960,
        -104858, -104960, 8388607, -8388608, 2147483647, -2147483647 - 1, 429496730, -429496730};
    std::mt19937 rng(20261224);
    for (int round = 0; round < 400; ++round) {
        int32_t dots[6];
        for (int k = 0; k < 6; ++k) {
            const uint32_t r = rng();
            dots[k] = round < 100   ? edges[r % std::size(edges)]
                      : round < 200 ? static_cast<int32_t>(r % 1200000) - 600000
                                    : static_cast<int32_t>(r);
        }
        int32_t p[6], pScalar[6];
        int16_t x[8], xScalar[8];
        for (int i = 0; i < 8; ++i) x[i] = xScalar[i] = static_cast<int16_t>(rng());
        kernels.squashSix(dots, p, x);
        squashSixScalar(dots, pScalar, xScalar);
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(p[k], pScalar[k]) << "round " << round << " dot " << dots[k];
            ASSERT_EQ(x[k], xScalar[k]) << "round " << round << " dot " << dots[k];
        }
        ASSERT_EQ(x[6], 0);
        ASSERT_EQ(x[7], 0);
    }
    // The scalar form by hand: 437 * 5 >> 8 = 8, logistic(8) = 2078; 2^31 - 1 wraps when scaled
    // to -5 (0x7FFFFFFF * 5 = 0x27FFFFFFB), so s = -1; -600000 * 5 >> 8 = -11719, clipped to 0
    // as a probability and cut to 16 bits as the next input; logistic(0) is 2047.
    const int32_t dots[6] = {437, 2147483647, -600000, 0, 104858, -104858};
    int32_t p[6];
    int16_t x[8];
    squashSixScalar(dots, p, x);
    EXPECT_EQ(p[0], 2078);
    EXPECT_EQ(x[0], 8);
    EXPECT_EQ(x[1], -1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(x[2], -11719);
    EXPECT_EQ(p[3], 2047);
    EXPECT_EQ(p[4], 4095);
    EXPECT_EQ(x[4], 2048);
    EXPECT_EQ(p[5], 0);
}

INSTANTIATE_TEST_SUITE_P(AllForms, MixerKernelForm, testing::ValuesIn(allKernelForms), kernelName);

TEST(MixerKernelChoice, BestFormIsAvailableAndUnavailableFormsFallBackToScalar) {
    EXPECT_TRUE(kernelFormAvailable(bestMixerKernel()));
    EXPECT_TRUE(kernelFormAvailable(MixerKernel::Scalar));
#ifdef LUMOX_SCALAR_ONLY
    EXPECT_EQ(bestMixerKernel(), MixerKernel::Scalar);
    EXPECT_FALSE(kernelFormAvailable(MixerKernel::Sse2));
    EXPECT_EQ(mixerKernels(MixerKernel::Avx512).dotProduct, &dotProductScalar);
    EXPECT_EQ(mixerKernels(MixerKernel::Avx2).dotProduct, &dotProductScalar);
    EXPECT_EQ(mixerKernels(MixerKernel::Sse2).trainWeights, &trainWeightsScalar);
#endif
    for (MixerKernel k : allKernelForms) {
        if (!kernelFormAvailable(k)) {
            EXPECT_EQ(mixerKernels(k).dotProduct, &dotProductScalar);
        }
    }
    EXPECT_EQ(mixerKernels(MixerKernel::Scalar).dotProduct, &dotProductScalar);
}

}  // namespace
}  // namespace lumox
