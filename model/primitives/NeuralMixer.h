// The two-layer neural mixer: weight sets chosen by selector contexts, 16-bit fixed point.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MemoryTally.h"
#include "model/primitives/MixerKernels.h"
#include "model/primitives/StateCheck.h"
#include "model/primitives/StateVisitor.h"

namespace lumox {

// Inputs are signed 16-bit stretched values. Per bit the order is fixed:
//   learn(bit) -> addInput x n -> selectWeightSet(s) x selectorCount -> mix().
class NeuralMixer {
public:
    // inputCount is rounded up to a multiple of 8. With selectorCount > 1 a second layer of
    // (selectorCount inputs, 1 weight set, 1 selector, initial weight 32767) is created too.
    // With `fill` none the weights are left for a saved state to fill.
    void create(MemoryTally& tally, int inputCount, int weightSetCount, int selectorCount,
                int initialWeight, MixerKernel kernel = bestMixerKernel(),
                TableFill fill = TableFill::initial);

    void addInput(int x) { inputs[inputsAdded++] = static_cast<int16_t>(x); }
    // Room for the next n inputs, which the caller must all write: a faster addInput x n for
    // the context tables' inner loops.
    int16_t* appendInputs(int n) {
        int16_t* first = inputs.data() + inputsAdded;
        inputsAdded += n;
        return first;
    }

    // v in 0..range-1; the ranges of one bit's selectors follow each other.
    void selectWeightSet(int v, int range) {
        selected[selectedCount++] = selectorBase + v;
        selectorBase += range;
    }
    // selectWeightSet(values[i], ranges[i]) for i = 0..count-1, with the counters kept in
    // registers: stores into `selected` could alias them as far as the compiler knows.
    void selectWeightSets(const int* values, const int* ranges, int count) {
        int32_t* chosen = selected.data() + selectedCount;
        int base = selectorBase;
        for (int i = 0; i < count; ++i) {
            chosen[i] = base + values[i];
            base += ranges[i];
        }
        selectorBase = base;
        selectedCount += count;
    }

    // Asks the cache for every line of the six weight sets that selectWeightSets(values,
    // ranges, 6) would choose: a hint that changes nothing. The sets lie far apart in a table
    // much larger than the cache. `inputs` is the mixer's input count (the lines of a set are
    // then constants and the loop unrolls: one instruction per line).
    template <int inputs>
    void prefetchWeightSets(const int* values, const int* ranges) const {
        static_assert(inputs % 8 == 0);
        assert(inputs == inputCount);
        constexpr std::size_t setBytes = std::size_t{inputs} * sizeof(int16_t);
        const char* table = reinterpret_cast<const char*>(weights.data());
        int base = 0;
        for (int i = 0; i < kernelSetCount; ++i) {
            const char* set = table + static_cast<std::size_t>(base + values[i]) * setBytes;
            for (std::size_t b = 0; b < setBytes; b += cacheLineBytes) prefetchLine(set + b);
            base += ranges[i];
        }
    }

    // Trains the first layer on the bit just coded, then starts a new bit.
    void learn(int bit);

    // Probability (0..4095) that the next bit is 1; trains the second layer for the previous
    // bit first (with the bit given to the last learn()). A mixer created with one selector is
    // an output layer: mix() alone gives logistic((dot(weight set 0) * 15) >> 13) and trains
    // nothing (its owner trains it).
    int mix();

    int inputCountCapacity() const { return inputCount; }
    int addedInputs() const { return inputsAdded; }
    // Read or rewrite an input already added this bit (the composite model rescales some).
    int16_t& input(int i) { return inputs[i]; }
    int16_t weight(int set, int i) const {
        return weights[static_cast<std::size_t>(set) * inputCount + i];
    }
    int output(int i) const { return outputs[i]; }
    // The owned second layer, or null in a mixer created with one selector.
    const NeuralMixer* secondLayer() const { return nextLayer.get(); }
    int lastProbability() const { return lastOutput; }

    // Both layers' inputs (the last bit's, which the next learn() trains on), weights, chosen
    // sets and outputs, and the counters of the bit in progress.
    void visitState(StateVisitor& v);
    // The counters and the chosen sets within the mixer's shape, the outputs probabilities.
    void checkState(StateCheck& check) const;

private:
    int16_t* weightSet(int set) {
        return weights.data() + static_cast<std::size_t>(set) * inputCount;
    }
    void padInputs() {
        while (inputsAdded & 7) inputs[inputsAdded++] = 0;
    }
    // The output layer's step: trains weight set 0 for the previous bit, then resets its inputs.
    void trainOutputLayer(int bit);
    // The output layer's probability from weight set 0 over the inputs added.
    int mixOutputLayer();
    // mix() for the usual six selectors: one pass of the six-set kernel, then the output layer.
    int mixSixSets(NeuralMixer& layer2);

    static constexpr std::size_t cacheLineBytes = 64;

    // A prefetch the optimiser keeps: g++ 12 deleted a loop of __builtin_prefetch calls, once
    // inlined into the predictor, as dead code.
    static void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }

    int inputCount = 0;
    int weightSetCount = 0;
    int selectorCount = 0;
    AlignedArray<int16_t, 16> inputs;
    // On cache lines, so that a set of 448 inputs spans 14 lines rather than 15.
    AlignedArray<int16_t, cacheLineBytes> weights;
    AlignedArray<int32_t> selected;
    AlignedArray<int32_t> outputs;
    int inputsAdded = 0;
    int selectorBase = 0;
    int selectedCount = 0;
    int lastBit = 0;
    int lastOutput = 0;
    std::unique_ptr<NeuralMixer> nextLayer;
    MixerKernels kernels{};
    // The six sets that mixSixSets() chose, kept for the next learn() (not state: they follow
    // from `selected`, and are worked out again after the state has been visited).
    int16_t* chosenSets[kernelSetCount] = {};
    bool chosenSetsKnown = false;
};

}  // namespace lumox
