// One ContextStateTable::mix per bit over 45 contexts in a 64 MiB table (and a small one), with
// contexts hashed from text (orders 1..45 of calgary/book1) so that they recur as in real use.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "model/primitives/ContextStateTable.h"

namespace lumox {
namespace {

constexpr int contextCount = 45;
constexpr std::size_t textBytes = 1 << 17;

std::vector<uint8_t> loadText() {
    std::ifstream in(LUMOX_CORPUS "/calgary/book1", std::ios::binary);
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (text.size() < textBytes) {
        // Fallback without the corpus: a pseudo-random stream over a small alphabet.
        text.resize(textBytes);
        uint32_t x = 1;
        for (auto& c : text) {
            x = x * 1103515245u + 12345u;
            c = static_cast<uint8_t>('a' + (x >> 16) % 12);
        }
    }
    text.resize(textBytes);
    return text;
}

void BM_ContextStateTableMix(benchmark::State& state) {
    const std::vector<uint8_t> text = loadText();
    // Context k of byte n hashes the k + 1 bytes before it (byte n - 1 first).
    std::vector<uint32_t> contexts(text.size() * contextCount);
    for (std::size_t n = 0; n < text.size(); ++n) {
        uint32_t h = 0;
        for (int k = 0; k < contextCount; ++k) {
            const uint8_t c = n > static_cast<std::size_t>(k) ? text[n - 1 - k] : 0;
            h = (h + c + 1) * 2654435761u;
            contexts[n * contextCount + k] = h;
        }
    }
    MemoryTally tally;
    RandomTable random;
    NeuralMixer mixer;
    mixer.create(tally, 6 * contextCount, 1, 1, 0);
    ContextStateTable table;
    table.create(tally, uint64_t{1} << state.range(0), contextCount, 3, random);
    std::size_t n = 0;
    int bit = 0;
    int lastByte = 0;
    int64_t known = 0;
    for (auto _ : state) {
        // One byte: eight mixes, as counted below.
        const int byte = text[n];
        int partial = 1;
        for (int k = 0; k < contextCount; ++k) table.setContext(contexts[n * contextCount + k]);
        for (int b = 0; b < 8; ++b) {
            mixer.learn(0);
            known += table.mix(mixer, bit, partial, b, lastByte);
            bit = (byte >> (7 - b)) & 1;
            partial = partial * 2 + bit;
        }
        lastByte = byte;
        n = (n + 1) % text.size();
    }
    benchmark::DoNotOptimize(known);
    state.SetItemsProcessed(state.iterations() * 8);
    state.counters["ns_per_mix"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 2^26 bytes (64 MiB) is the size that matters; 2^18 fits in the L2 cache and shows how much of
// the time is spent waiting for memory.
BENCHMARK(BM_ContextStateTableMix)->ArgName("log2bytes")->Arg(26)->Arg(18);

}  // namespace
}  // namespace lumox
