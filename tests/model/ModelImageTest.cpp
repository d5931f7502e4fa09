// A model copied from an image codes exactly as the model it was recorded from, also when several
// threads copy and code at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/BitPredictor.h"
#include "model/ModelImage.h"

namespace lumox::test {
namespace {

// Repeatable filler text: the same seed gives the same bytes in each run, so two models trained on
// it can be compared exactly. Whole words are appended until `length` is reached, so the result
// can run past it by up to 9 bytes, the longest word being 10.
std::string sampleText(int seed, std::size_t length) {
    const std::string words[] = {"the ",   "model ", "copies ", "state ", "of ",          "every ",
                                 "table ", "and ",   "codes ",  "bits. ", "Segments\r\n", "0x1A "};
    std::string text;
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    while (text.size() < length) {
        x = x * 1103515245u + 12345u;
        // The word is picked from the high half of x because the low bits of a generator modulo
        // 2^32 repeat after short periods.
        text += words[(x >> 16) % 12];
    }
    return text;
}

// The probability of every bit of `bytes`, coded by a fresh predictor over `model`.
std::vector<int32_t> predictions(ModelContext& model, const std::string& bytes) {
    BitPredictor predictor(model);
    std::vector<int32_t> out;
    out.reserve(bytes.size() * 8);
    for (const unsigned char c : bytes) {
        for (int i = 7; i >= 0; --i) {
            // The probability is read before the bit is given to update, so each entry is a
            // forecast made without knowing its bit.
            out.push_back(predictor.probability());
            predictor.update((c >> i) & 1);
        }
    }
    return out;
}

// Leaves the model in the state that coding `bytes` brings it to. The history has to be created
// before the predictor is made over the model; the predictions themselves are dropped.
void train(ModelContext& model, int level, const std::string& bytes) {
    model.createHistory(level);
    predictions(model, bytes);
}

class ModelImageCopy : public ::testing::TestWithParam<int> {};

TEST_P(ModelImageCopy, CodesLikeTheModelItWasRecordedFrom) {
    const int level = GetParam();
    const std::string primer = sampleText(1, 20000);
    ModelContext source;
    train(source, level, primer);
    const ModelImage image(source);
    ModelContext copy;
    copy.createHistory(level, TableFill::none);
    ASSERT_TRUE(image.copyInto(copy));

    // Coding changes a model, so the reference is trained separately and each expected sequence
    // comes from a model that has seen the primer alone.
    ModelContext reference;
    train(reference, level, primer);
    const std::string next = sampleText(2, 6000);
    EXPECT_EQ(predictions(copy, next), predictions(reference, next));
    EXPECT_EQ(copy.tally.peak, reference.tally.peak);
    // Copying again after coding brings the copy back to the recorded state.
    ASSERT_TRUE(image.copyInto(copy));
    // `reference` has already coded `next` by now, hence another freshly trained model for the
    // second comparison.
    ModelContext again;
    train(again, level, primer);
    EXPECT_EQ(predictions(copy, next), predictions(again, next));
}

TEST_P(ModelImageCopy, ThreadsCopyAndCodeAtOnce) {
    const int level = GetParam();
    ModelContext source;
    train(source, level, sampleText(3, 10000));
    const ModelImage image(source);
    const std::string inputs[2] = {sampleText(4, 4000), sampleText(5, 4000)};
    std::vector<int32_t> alone[2];
    // The expected sequences are made one after the other, before a thread starts, each from its
    // own copy of the image.
    for (int k = 0; k < 2; ++k) {
        ModelContext model;
        model.createHistory(level, TableFill::none);
        ASSERT_TRUE(image.copyInto(model));
        alone[k] = predictions(model, inputs[k]);
    }
    std::vector<int32_t> together[2];
    bool copied[2] = {false, false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        // k is captured by value because the loop changes it while the threads run. Each thread
        // writes only its own elements of `copied` and `together`, and a failed copy is noted
        // there and checked after the join, since an ASSERT here would leave just the lambda.
        threads.emplace_back([&, k] {
            ModelContext model;
            model.createHistory(level, TableFill::none);
            copied[k] = image.copyInto(model);
            together[k] = predictions(model, inputs[k]);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(copied[k]);
        EXPECT_EQ(together[k], alone[k]) << "thread " << k;
    }
}

// Level 1: the order-n and match models only; level 4 adds the text submodels.
INSTANTIATE_TEST_SUITE_P(Levels, ModelImageCopy, ::testing::Values(1, 4));

// An image recorded at level 2 reports failure through copyInto's return value when the target was
// created at level 3.
TEST(ModelImage, RefusesAModelOfAnotherLevel) {
    ModelContext source;
    train(source, 2, "a few bytes");
    const ModelImage image(source);
    ModelContext other;
    other.createHistory(3, TableFill::none);
    EXPECT_FALSE(image.copyInto(other));
    EXPECT_EQ(image.level(), 2);
}

}  // namespace
}  // namespace lumox::test
