// The mixer's per-bit work in each kernel form: six dot products and six trainings over 448
// inputs, on fixed weight sets (cache-resident) and on sets drawn from all 9856 (as in use).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/primitives/AlignedArray.h"
#include "model/primitives/MixerKernels.h"
#include "model/primitives/NeuralMixer.h"

namespace lumox {
namespace {

// Times the mixer's kernels singly, then together over six weight sets, then inside a whole
// NeuralMixer. Each benchmark takes the kernel form as its argument and skips itself with an error
// when that form is not available. Data comes from fixed seeds and is prepared before the timed
// loop, so all forms start from the same numbers. The hot and all-sets variants share one loop and
// differ only in how many sets they draw from.
constexpr int inputCount = 448;
constexpr int setsPerBit = 6;
constexpr int weightSetCount = 9856;

// Relies on mixerKernels giving back the scalar dotProduct for a form that cannot run; without
// this test the scalar code would be timed under another form's name.
bool available(MixerKernel kernel) {
    return kernel == MixerKernel::Scalar ||
           mixerKernels(kernel).dotProduct != mixerKernels(MixerKernel::Scalar).dotProduct;
}

struct KernelData {
    KernelData(int setCount) {
        inputs.create(tally, inputCount);
        // Six sets take 6 * 448 * 2 = 5376 bytes, while all 9856 take about 8.4 MiB, which is what
        // sets the two variants apart.
        weights.create(tally, static_cast<std::size_t>(inputCount) * setCount);
        std::mt19937 rng(1);
        // The remainder 0..4094 becomes -2047..2047, symmetric about zero.
        for (int i = 0; i < inputCount; ++i) inputs[i] = static_cast<int16_t>(rng() % 4095) - 2047;
        for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 224;
    }
    // Declared before the arrays created with it, so it is destroyed after them.
    MemoryTally tally;
    AlignedArray<int16_t, 16> inputs;
    AlignedArray<int16_t, 16> weights;
};

// One bit's kernel calls: dotProduct and trainWeights on six sets.
void runBit(benchmark::State& state, int setCount) {
    const auto kernel = static_cast<MixerKernel>(state.range(0));
    if (!available(kernel)) {
        state.SkipWithError("form not available");
        return;
    }
    const MixerKernels k = mixerKernels(kernel);
    KernelData data(setCount);
    std::mt19937 rng(2);
    // Set numbers are drawn ahead to keep the generator out of the timing. The count is a power of
    // two, so masking with 4095 wraps the index.
    std::vector<int> sets(1 << 12);
    for (int& s : sets) s = static_cast<int>(rng() % static_cast<uint32_t>(setCount));
    std::size_t step = 0;
    int32_t sink = 0;
    for (auto _ : state) {
        for (int j = 0; j < setsPerBit; ++j) {
            int16_t* w = data.weights.data() +
                         static_cast<std::size_t>(sets[(step + j) & 4095]) * inputCount;
            sink += k.dotProduct(data.inputs.data(), w, inputCount);
            // The error lies in -4096..4095: a sink of 5000 gives 904. Taking it from the running
            // sum makes each training depend on the dot product before it.
            k.trainWeights(data.inputs.data(), w, inputCount, (sink & 8191) - 4096);
        }
        step += setsPerBit;
        benchmark::DoNotOptimize(sink);
    }
}

void BM_MixerKernelsHotSets(benchmark::State& state) { runBit(state, setsPerBit); }
void BM_MixerKernelsAllSets(benchmark::State& state) { runBit(state, weightSetCount); }

void BM_DotProduct(benchmark::State& state) {
    const auto kernel = static_cast<MixerKernel>(state.range(0));
    if (!available(kernel)) {
        state.SkipWithError("form not available");
        return;
    }
    const MixerKernels k = mixerKernels(kernel);
    // A single set, so every iteration touches the same memory.
    KernelData data(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(k.dotProduct(data.inputs.data(), data.weights.data(), inputCount));
    }
}

void BM_TrainWeights(benchmark::State& state) {
    const auto kernel = static_cast<MixerKernel>(state.range(0));
    if (!available(kernel)) {
        state.SkipWithError("form not available");
        return;
    }
    const MixerKernels k = mixerKernels(kernel);
    KernelData data(1);
    int e = 1;
    for (auto _ : state) {
        k.trainWeights(data.inputs.data(), data.weights.data(), inputCount, e);
        // Alternating between 1 and -1 keeps successive trainings from all pushing the weights the
        // same way.
        e = -e;
        // Makes the compiler assume that the weights are read, so the training's stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}

// The whole two-layer mixer for one bit as the composite model drives it.
void BM_NeuralMixerBit(benchmark::State& state) {
    const auto kernel = static_cast<MixerKernel>(state.range(0));
    if (!available(kernel)) {
        state.SkipWithError("form not available");
        return;
    }
    MemoryTally tally;
    NeuralMixer mixer;
    mixer.create(tally, inputCount, weightSetCount, setsPerBit, 224, kernel);
    std::mt19937 rng(3);
    std::vector<int16_t> inputs(inputCount * 64);
    for (auto& x : inputs) x = static_cast<int16_t>(rng() % 4095) - 2047;
    std::vector<int> selectors(setsPerBit * 4096);
    // Selectors run from 0 to 1641, matching the 1642 passed with each selection; six such ranges
    // take 9852 of the 9856 sets.
    for (auto& s : selectors) s = static_cast<int>(rng() % 1642);
    int bit = 0;
    std::size_t step = 0;
    for (auto _ : state) {
        // Learns the bit chosen at the end of the previous iteration; the first call comes before
        // any prediction and gets 0.
        mixer.learn(bit);
        const int16_t* in = inputs.data() + (step & 63) * inputCount;
        for (int i = 0; i < inputCount; ++i) mixer.addInput(in[i]);
        for (int j = 0; j < setsPerBit; ++j) {
            mixer.selectWeightSet(selectors[(step * setsPerBit + j) % selectors.size()], 1642);
        }
        const int p = mixer.mix();
        // The next bit mixes the prediction's lowest bit with the step's parity, so each iteration
        // has to wait for the result of the one before.
        bit = (p ^ static_cast<int>(step)) & 1;
        ++step;
    }
}

void allForms(benchmark::internal::Benchmark* b) {
    b->ArgName("form");
    for (MixerKernel k : {MixerKernel::Scalar, MixerKernel::Sse2, MixerKernel::Avx2}) {
        b->Arg(static_cast<int>(k));
    }
}

BENCHMARK(BM_DotProduct)->Apply(allForms);
BENCHMARK(BM_TrainWeights)->Apply(allForms);
BENCHMARK(BM_MixerKernelsHotSets)->Apply(allForms);
BENCHMARK(BM_MixerKernelsAllSets)->Apply(allForms);
BENCHMARK(BM_NeuralMixerBit)->Apply(allForms);

}  // namespace
}  // namespace lumox
