// The two-layer mixer: six first-layer weight sets each give a dot product, a second layer of one
// weight set combines them, and both learn from their own error after the bit.
#include "model/primitives/NeuralMixer.h"

#include <algorithm>
#include <cassert>

#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// Learning rates: the error (bit << 12) - p is multiplied by these before it reaches the
// kernels. Archives depend on both.
constexpr uint32_t firstLayerRate = 7;
constexpr uint32_t outputLayerRate = 2;
// The error terms reach the kernels as 16-bit values: 4095 * 7 = 28665 at the first layer.
static_assert(4095 * firstLayerRate <= 32767 && 4095 * outputLayerRate <= 32767);

// The output layer: one set of weights over the first layer's outputs, all starting at 32767.
constexpr int outputLayerInitialWeight = 32767;

// Fixed-point scale (factor, shift) of the output layer's dot product before logistic (the first
// layer's is in MixerKernels.h). Archives depend on them.
constexpr uint32_t outputLayerScale = 15;
constexpr int outputLayerShift = 13;

// The initial output of each chosen set, before its first mix: even odds.
constexpr int initialOutput = 2048;

// (x * factor) >> shift with the product wrapping in 32 bits, as the fixed-point scaling of a dot
// product always has; the shift is arithmetic.
int scaleWrapping(int32_t x, uint32_t factor, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) * factor) >> shift;
}

int errorTerm(int bit, int probability, uint32_t rate) {
    return static_cast<int32_t>(static_cast<uint32_t>((bit << 12) - probability) * rate);
}

}  // namespace

void NeuralMixer::create(MemoryTally& tally, int requestedInputs, int setCount, int selectors,
                         int initialWeight, MixerKernel kernel, TableFill fill) {
    inputCount = (requestedInputs + 7) & ~7;
    weightSetCount = setCount;
    selectorCount = selectors;
    inputs.create(tally, static_cast<std::size_t>(inputCount));
    const std::size_t weightCount = static_cast<std::size_t>(inputCount) * weightSetCount;
    weights.create(tally, weightCount);
    if (fill == TableFill::initial)
        std::fill_n(weights.data(), weightCount, static_cast<int16_t>(initialWeight));
    selected.create(tally, static_cast<std::size_t>(selectorCount));
    outputs.create(tally, static_cast<std::size_t>(selectorCount));
    for (int i = 0; i < selectorCount; ++i) outputs[i] = initialOutput;
    inputsAdded = 0;
    selectorBase = 0;
    selectedCount = 0;
    lastBit = 0;
    lastOutput = 0;
    chosenSetsKnown = false;
    kernels = mixerKernels(kernel);
    nextLayer.reset();
    if (selectorCount > 1) {
        nextLayer = std::make_unique<NeuralMixer>();
        nextLayer->create(tally, selectorCount, 1, 1, outputLayerInitialWeight, kernel, fill);
    }
}

void NeuralMixer::visitState(StateVisitor& v) {
    // The shape and the kernels are fixed at creation (every kernel form gives the same bits).
    static_assert(sizeof(void*) != 8 || sizeof(NeuralMixer) == 304,
                  "NeuralMixer changed: walk its new member here (and bound it in checkState), "
                  "then update the size");
    chosenSetsKnown = false;
    v.array(inputs);
    v.array(weights);
    v.array(selected);
    v.array(outputs);
    v.value(inputsAdded);
    v.value(selectorBase);
    v.value(selectedCount);
    v.value(lastBit);
    v.value(lastOutput);
    if (nextLayer) nextLayer->visitState(v);
}

void NeuralMixer::checkState(StateCheck& check) const {
    // Between two bits the inputs of the last one are padded to whole groups of eight, which is
    // what the kernels read.
    check.require(inputsAdded >= 0 && inputsAdded <= inputCount && inputsAdded % 8 == 0,
                  "NeuralMixer inputsAdded", &inputsAdded);
    check.within(selectedCount, 0, selectorCount, "NeuralMixer selectedCount");
    check.within(selectorBase, 0, weightSetCount, "NeuralMixer selectorBase");
    check.within(lastBit, 0, 1, "NeuralMixer lastBit");
    check.within(lastOutput, 0, 4095, "NeuralMixer lastOutput");
    check.entries(selected.data(), selected.size(),
                  StateCheck::entriesWithin<int32_t>(0, weightSetCount - 1),
                  "NeuralMixer selected");
    check.entries(outputs.data(), outputs.size(), StateCheck::entriesWithin<int32_t>(0, 4095),
                  "NeuralMixer outputs");
    if (nextLayer) nextLayer->checkState(check);
}

void NeuralMixer::learn(int bit) {
    // inputsAdded is still the padded count of the previous bit; on the very first bit no set
    // was selected, so nothing is trained.
    if (selectedCount == kernelSetCount) {
        // The selectors' ranges do not overlap: six different sets, trained in one pass.
        if (!chosenSetsKnown) {
            for (int i = 0; i < kernelSetCount; ++i) chosenSets[i] = weightSet(selected[i]);
        }
        int32_t errors[kernelSetCount];
        const int32_t* out = outputs.data();
        for (int i = 0; i < kernelSetCount; ++i) {
            assert(chosenSets[i] == weightSet(selected[i]));
            errors[i] = errorTerm(bit, out[i], firstLayerRate);
        }
        kernels.trainWeights6(inputs.data(), chosenSets, inputsAdded, errors);
    } else {
        for (int i = 0; i < selectedCount; ++i) {
            kernels.trainWeights(inputs.data(), weightSet(selected[i]), inputsAdded,
                                 errorTerm(bit, outputs[i], firstLayerRate));
        }
    }
    lastBit = bit;
    inputsAdded = 0;
    selectedCount = 0;
    selectorBase = 0;
    chosenSetsKnown = false;
}

void NeuralMixer::trainOutputLayer(int bit) {
    kernels.trainWeights(inputs.data(), weightSet(0), inputsAdded,
                         errorTerm(bit, lastOutput, outputLayerRate));
    inputsAdded = 0;
}

int NeuralMixer::mixOutputLayer() {
    padInputs();
    const int32_t dot = kernels.dotProduct(inputs.data(), weightSet(0), inputsAdded);
    lastOutput = logistic(scaleWrapping(dot, outputLayerScale, outputLayerShift));
    return lastOutput;
}

int NeuralMixer::mixSixSets(NeuralMixer& layer2) {
    for (int i = 0; i < kernelSetCount; ++i) chosenSets[i] = weightSet(selected[i]);
    chosenSetsKnown = true;
    int32_t dots[kernelSetCount];
    kernels.dotProducts6(inputs.data(), chosenSets, inputsAdded, dots);
    // The output layer was just trained, so its inputs start again at 0; squashSix writes all
    // eight of its lanes, the padding included.
    static_assert(kernelSetCount == 6, "the output layer's inputs are one group of 8 lanes");
    kernels.squashSix(dots, outputs.data(), layer2.inputs.data());
    layer2.inputsAdded = 8;
    return layer2.mixOutputLayer();
}

int NeuralMixer::mix() {
    if (!nextLayer) return mixOutputLayer();
    padInputs();
    NeuralMixer& layer2 = *nextLayer;
    layer2.trainOutputLayer(lastBit);
    if (selectedCount == kernelSetCount) return mixSixSets(layer2);
    for (int i = 0; i < selectedCount; ++i) {
        const int32_t dot = kernels.dotProduct(inputs.data(), weightSet(selected[i]), inputsAdded);
        const int s = scaleWrapping(dot, firstLayerScale, firstLayerShift);
        outputs[i] = logistic(s);
        layer2.addInput(s);
    }
    return layer2.mixOutputLayer();
}

}  // namespace lumox
