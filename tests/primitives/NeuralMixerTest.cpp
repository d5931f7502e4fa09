// The two-layer mixer on hand-worked bits, run once per kernel form.
#include <gtest/gtest.h>

#include <vector>

#include "model/primitives/NeuralMixer.h"

namespace lumox {
namespace {

std::vector<MixerKernel> availableForms() {
    std::vector<MixerKernel> forms;
    for (MixerKernel k : allKernelForms) {
        if (kernelFormAvailable(k)) forms.push_back(k);
    }
    return forms;
}

class NeuralMixerForm : public testing::TestWithParam<MixerKernel> {};

TEST_P(NeuralMixerForm, CreationRoundsInputsAndBuildsTheSecondLayer) {
    MemoryTally tally;
    NeuralMixer mixer;
    mixer.create(tally, 13, 5, 2, 224, GetParam());
    EXPECT_EQ(mixer.inputCountCapacity(), 16);
    EXPECT_EQ(mixer.weight(4, 15), 224);
    EXPECT_EQ(mixer.output(0), 2048);
    ASSERT_NE(mixer.secondLayer(), nullptr);
    EXPECT_EQ(mixer.secondLayer()->inputCountCapacity(), 8);
    EXPECT_EQ(mixer.secondLayer()->weight(0, 7), 32767);
    EXPECT_EQ(mixer.secondLayer()->secondLayer(), nullptr);
    // inputs 2*16+16, weights 2*80+64, selected 8, outputs 8; second layer 32, 80, 4, 4.
    EXPECT_EQ(tally.current, 48 + 224 + 8 + 8 + 32 + 80 + 4 + 4);
}

// Bit 1: inputs (1000, -500), both sets at weight 224. Each set: dot (224000 - 112000) >> 8 =
// 437, s = (437 * 5) >> 8 = 8, output logistic(8) = 2078. Second layer: (8 + 8) * 32767 >> 8 =
// 2047, (2047 * 15) >> 13 = 3, logistic(3) = 2059.
TEST_P(NeuralMixerForm, FirstBitTrainsNothingAndTheSecondBitTrainsTheChosenSets) {
    MemoryTally tally;
    NeuralMixer mixer;
    mixer.create(tally, 8, 3, 2, 224, GetParam());
    mixer.learn(1);
    mixer.addInput(1000);
    mixer.addInput(-500);
    mixer.selectWeightSet(0, 1);
    mixer.selectWeightSet(0, 2);  // the second selector's range starts at set 1
    EXPECT_EQ(mixer.mix(), 2059);
    EXPECT_EQ(mixer.addedInputs(), 8);
    EXPECT_EQ(mixer.output(0), 2078);
    EXPECT_EQ(mixer.output(1), 2078);
    for (int set = 0; set < 3; ++set) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(mixer.weight(set, i), 224);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mixer.secondLayer()->weight(0, i), 32767);

    // learn(1): error (4096 - 2078) * 7 = 14126 on sets 0 and 1; set 2 was not chosen.
    // Input 1000: ((2000 * 14126) >> 16) = 431, (431 + 1) >> 1 = 216, so 224 + 216 = 440.
    // Input -500: ((-1000 * 14126) >> 16) = -216, (-215) >> 1 = -108, so 224 - 108 = 116.
    mixer.learn(1);
    const int16_t expectedSet[8] = {440, 116, 224, 224, 224, 224, 224, 224};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(mixer.weight(0, i), expectedSet[i]);
        EXPECT_EQ(mixer.weight(1, i), expectedSet[i]);
        EXPECT_EQ(mixer.weight(2, i), 224);
    }
    // The second layer learns at the next mix: error (4096 - 2059) * 2 = 4074 on inputs 8 and 8
    // gives ((16 * 4074) >> 16 + 1) >> 1 = 0, so its weights stay.
    EXPECT_EQ(mixer.secondLayer()->weight(0, 0), 32767);
    mixer.selectWeightSet(2, 3);
    mixer.mix();
    EXPECT_EQ(mixer.secondLayer()->weight(0, 0), 32767);
    EXPECT_EQ(mixer.output(0), 2047);  // set 2 over all-zero inputs
}

// 112 inputs and weights at 32767 give a dot product of 469733376, and 469733376 * 5 wraps in
// 32 bits: s = -7602736, so the first layer says 0, not 4095. The second layer sees s cut to 16
// bits, -560: dot (-560 * 32767 * 2) >> 8 = -143356, (-143356 * 15) >> 13 = -263, logistic 1082.
TEST_P(NeuralMixerForm, ScalingWrapsAndSecondLayerInputsAreCutTo16Bits) {
    MemoryTally tally;
    NeuralMixer mixer;
    mixer.create(tally, 112, 1, 2, 32767, GetParam());
    mixer.learn(0);
    for (int i = 0; i < 112; ++i) mixer.addInput(32767);
    mixer.selectWeightSet(0, 0);
    mixer.selectWeightSet(0, 1);
    EXPECT_EQ(mixer.mix(), 1082);
    EXPECT_EQ(mixer.output(0), 0);
    EXPECT_EQ(mixer.secondLayer()->lastProbability(), 1082);
}

// Input 2047 at weight 4096: dot 32752, s = 639, output logistic(639) = 3784; second layer:
// dot (639 * 32767 * 2) >> 8 = 163579, (163579 * 15) >> 13 = 299, final p = 3113. After a 0 the
// second layer learns, at the next mix, e = (0 - 3113) * 2 = -6226 with the bit from learn():
// ((1278 * -6226) >> 16 + 1) >> 1 = -61 on its two used weights; the first layer learns
// e = (0 - 3784) * 7 = -26488: ((4094 * -26488) >> 16 + 1) >> 1 = -827, once per selector
// that chose the set (both did).
TEST_P(NeuralMixerForm, BothLayersLearnTheirOwnError) {
    MemoryTally tally;
    NeuralMixer mixer;
    mixer.create(tally, 8, 1, 2, 4096, GetParam());
    const auto oneBit = [&](int bit) {
        mixer.learn(bit);
        mixer.addInput(2047);
        mixer.selectWeightSet(0, 0);
        mixer.selectWeightSet(0, 1);
        return mixer.mix();
    };
    EXPECT_EQ(oneBit(1), 3113);
    EXPECT_EQ(mixer.output(0), 3784);
    oneBit(0);
    EXPECT_EQ(mixer.secondLayer()->weight(0, 0), 32767 - 61);
    EXPECT_EQ(mixer.secondLayer()->weight(0, 1), 32767 - 61);
    EXPECT_EQ(mixer.secondLayer()->weight(0, 2), 32767);
    EXPECT_EQ(mixer.weight(0, 0), 4096 - 2 * 827);
    EXPECT_EQ(mixer.weight(0, 1), 4096);
}

// All forms agree over many bits of pseudo-random inputs.
TEST(NeuralMixer, FormsAgreeOverManyBits) {
    const std::vector<MixerKernel> forms = availableForms();
    if (forms.size() < 2) GTEST_SKIP() << "only the scalar form is available";
    MemoryTally tally;
    std::vector<NeuralMixer> mixers(forms.size());
    for (std::size_t f = 0; f < forms.size(); ++f)
        mixers[f].create(tally, 61, 40, 6, 224, forms[f]);
    uint32_t x = 12345;
    int bit = 0;
    for (int step = 0; step < 2000; ++step) {
        std::vector<int> inputs, sets;
        for (int i = 0; i < 61; ++i) {
            x = x * 1103515245u + 12345u;
            inputs.push_back(static_cast<int>((x >> 8) % 4095) - 2047);
        }
        for (int s = 0; s < 6; ++s) sets.push_back(static_cast<int>((x >> (3 * s)) % 6));
        int first = -1;
        for (NeuralMixer& m : mixers) {
            m.learn(bit);
            for (int v : inputs) m.addInput(v);
            for (int s = 0; s < 6; ++s) m.selectWeightSet(sets[s], s == 5 ? 10 : 6);
            const int p = m.mix();
            if (first < 0) first = p;
            ASSERT_EQ(p, first) << "step " << step;
        }
        bit = static_cast<int>((x >> 20) & 1) ^ (first > 2048);
    }
    for (int set = 0; set < 40; ++set) {
        for (int i = 0; i < 64; ++i) {
            for (std::size_t f = 1; f < forms.size(); ++f) {
                ASSERT_EQ(mixers[f].weight(set, i), mixers[0].weight(set, i));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, NeuralMixerForm, testing::ValuesIn(availableForms()));

}  // namespace
}  // namespace lumox
