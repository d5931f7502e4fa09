// The scalar input step against hand-worked values, and every vector form against the scalar one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/primitives/ContextInputKernels.h"

namespace lumox {
namespace {

std::string formName(const testing::TestParamInfo<MixerKernel>& info) {
    return kernelFormName(info.param);
}

TEST(ContextInputKernel, ScalarFormOfOneContext) {
    struct Case {
        int strength, runByte, shape, q, bitPosition, partialByte;
        std::vector<int16_t> expected;  // six inputs
    };
    // q = 1000: q8 = 62, 255 - q8 = 193, tagged input -131; stretched -90.
    const Case cases[] = {
        // Run byte 0xA0 = 1010 0000 after the bits 1, 0: agrees, next bit 1: +strength.
        {400, 0xA0, 0, 1000, 2, 0b110, {400, -90, -131, 0, 0, 0}},
        // The same run after the bits 1, 1 disagrees: no run input.
        {400, 0xA0, 0, 1000, 2, 0b111, {0, -90, -131, 0, 0, 0}},
        // Next bit 0 by the run: -strength; a state with no zeros seen.
        {400, 0xA0, stateNoZeros, 1000, 1, 0b11, {-400, -90, -131, -90, 62, 193}},
        // No ones seen.
        {8, 0x00, stateNoOnes, 1000, 0, 1, {-8, -90, -131, 90, -193, -62}},
        // The empty state has seen neither.
        {8, 0xFF, stateNoZeros | stateNoOnes, 1000, 7, 0xFF, {8, -90, -131, 0, 62 - 193, 193 - 62}},
    };
    for (const Case& c : cases) {
        ContextValues v{};
        v.strength[0] = static_cast<int16_t>(c.strength);
        v.runByteShape[0] = static_cast<int16_t>(c.runByte | c.shape);
        v.probability[0] = static_cast<int16_t>(c.q);
        v.stretched[0] = -90;
        int16_t out[6];
        formContextInputsScalar(v, 1, c.bitPosition, c.partialByte, 6, false, out);
        EXPECT_EQ(std::vector<int16_t>(out, out + 6), c.expected) << "run byte " << c.runByte;
        // Without the tag input the third one is left out.
        std::vector<int16_t> untagged = c.expected;
        untagged.erase(untagged.begin() + 2);
        formContextInputsScalar(v, 1, c.bitPosition, c.partialByte, 5, false, out);
        EXPECT_EQ(std::vector<int16_t>(out, out + 5), untagged) << "run byte " << c.runByte;
    }
}

// The count returned is that of the contexts whose state is not the empty one, whatever else
// their shapes say.
TEST(ContextInputKernel, ScalarFormCountsTheContextsWithAState) {
    ContextValues v{};
    const int16_t shapes[] = {0, stateEmpty | stateNoZeros | stateNoOnes, stateNoZeros, stateEmpty,
                              stateNoOnes | 0xFF};
    for (int i = 0; i < 5; ++i) v.runByteShape[i] = shapes[i];
    int16_t out[6 * 5];
    EXPECT_EQ(formContextInputsScalar(v, 5, 3, 0b1010, 6, false, out), 3);
    EXPECT_EQ(formContextInputsScalar(v, 2, 3, 0b1010, 5, true, out), 1);
    EXPECT_EQ(formContextInputsScalar(v, 0, 3, 0b1010, 5, false, out), 0);
}

// Five inputs per context keep every pair of mixer positions (2k, 2k + 1) that the plain
// order, context after context, would make: the same pairs, here and there in the block.
TEST(ContextInputKernel, FiveInputLayoutKeepsThePairsOfThePlainOrder) {
    ContextValues v{};
    for (int i = 0; i < ContextValues::capacity; ++i) {
        // Distinct inputs per context: the run input is the strength, the stretched one i.
        v.strength[i] = static_cast<int16_t>(1000 + i);
        v.runByteShape[i] = static_cast<int16_t>(0xFF | stateNoZeros);
        v.probability[i] = static_cast<int16_t>(16 * i);
        v.stretched[i] = static_cast<int16_t>(-i - 1);
    }
    using Pair = std::pair<int16_t, int16_t>;
    // Pairs of the block at positions start.. among the mixer's inputs; the lone input at either
    // end (pairing with a neighbour outside) as a pair with a marker.
    const auto pairsOf = [](const std::vector<int16_t>& x, bool oddStart) {
        std::vector<Pair> pairs;
        std::size_t k = 0;
        if (oddStart) pairs.emplace_back(-32768, x[k++]);
        for (; k + 1 < x.size(); k += 2) pairs.emplace_back(x[k], x[k + 1]);
        if (k < x.size()) pairs.emplace_back(x[k], -32768);
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };
    for (int count : {1, 2, 15, 16, 17, 18, 33, 48}) {
        for (bool oddStart : {false, true}) {
            std::vector<int16_t> plain;
            for (int i = 0; i < count; ++i) {
                int16_t five[5];
                ContextValues one{};
                one.strength[0] = v.strength[i];
                one.runByteShape[0] = v.runByteShape[i];
                one.probability[0] = v.probability[i];
                one.stretched[0] = v.stretched[i];
                formContextInputsScalar(one, 1, 7, 0xFF, 5, false, five);
                plain.insert(plain.end(), five, five + 5);
            }
            std::vector<int16_t> laidOut(5 * static_cast<std::size_t>(count));
            formContextInputsScalar(v, count, 7, 0xFF, 5, oddStart, laidOut.data());
            EXPECT_EQ(pairsOf(laidOut, oddStart), pairsOf(plain, oddStart))
                << "count " << count << " odd start " << oddStart;
        }
    }
}

class ContextInputForm : public testing::TestWithParam<MixerKernel> {
protected:
    void SetUp() override {
        if (!kernelFormAvailable(GetParam())) {
            GTEST_SKIP() << "form not available on this CPU/build";
        }
        form = contextInputKernel(GetParam());
    }
    FormContextInputsFn form = nullptr;
};

// Random values over the full ranges pass 1 can gather, with the extremes mixed in, at every
// bit position, every count and both input widths; nothing is written past the last context.
TEST_P(ContextInputForm, MatchesScalarForm) {
    std::mt19937 rng(20261222);
    const auto pick = [&](int lo, int hi, std::initializer_list<int> extremes) {
        if (rng() % 4 == 0) return *(extremes.begin() + rng() % extremes.size());
        return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
    };
    constexpr int16_t sentinel = 0x5A5A;
    for (int round = 0; round < 40; ++round) {
        ContextValues v{};
        for (int i = 0; i < ContextValues::capacity; ++i) {
            v.strength[i] = static_cast<int16_t>(pick(0, 2040, {0, 2040}));
            const int shape = static_cast<int>(rng() % 8) << 8;  // no zeros, no ones, empty
            v.runByteShape[i] = static_cast<int16_t>(pick(0, 255, {0, 255, 128, 127}) | shape);
            v.probability[i] = static_cast<int16_t>(pick(0, 4095, {0, 4095, 15, 16}));
            v.stretched[i] = static_cast<int16_t>(pick(-512, 511, {-512, 511, 0}));
        }
        for (int bitPosition = 0; bitPosition < 8; ++bitPosition) {
            const int partialByte =
                (1 << bitPosition) | static_cast<int>(rng() % (1u << bitPosition));
            for (int perContext : {5, 6}) {
                for (bool oddStart : {false, true}) {
                    for (int count = 0; count <= ContextValues::capacity; ++count) {
                        std::vector<int16_t> expected(ContextValues::capacity * 6 + 8, sentinel);
                        std::vector<int16_t> actual = expected;
                        const int expectedKnown =
                            formContextInputsScalar(v, count, bitPosition, partialByte, perContext,
                                                    oddStart, expected.data());
                        const int known = form(v, count, bitPosition, partialByte, perContext,
                                               oddStart, actual.data());
                        ASSERT_EQ(known, expectedKnown) << "count " << count;
                        ASSERT_EQ(actual, expected)
                            << "bit position " << bitPosition << " count " << count
                            << " per context " << perContext << " odd start " << oddStart;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, ContextInputForm, testing::ValuesIn(allKernelForms), formName);

}  // namespace
}  // namespace lumox
