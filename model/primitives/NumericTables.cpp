// Builds the logit and scaledLog2 tables at compile time, so that no static initialiser anywhere
// can see them unfilled.
#include "model/primitives/NumericTables.h"

namespace lumox {

namespace {

// logit(p) is the smallest x in -2047..2047 with logistic(x) >= p, walking x upwards and filling
// every probability that logistic(x) reaches first. logistic(2047) is 4094, so entry 4095 would
// stay unset; it is pinned to 2047.
constexpr std::array<int16_t, 4096> buildLogitTable() {
    std::array<int16_t, 4096> table{};
    int start = 0;
    for (int x = -2047; x <= 2047; ++x) {
        const int v = logistic(x);
        for (int p = start; p <= v; ++p) table[p] = static_cast<int16_t>(x);
        start = v + 1;
    }
    table[4095] = 2047;
    return table;
}

// A running sum in 8.24 fixed point: 774541002 is about 2^29 / ln 2, so each quotient
// 774541002 / (2x - 1) is close to 2^24 * 16 * (log2(x) - log2(x - 1)), and 14155776 (0.84 in
// 8.24) offsets the start. The top byte is the entry. The predictions of every model depend on
// these exact bytes, so the sum is not to be replaced by a closer logarithm. The accumulator
// ends near 255 * 2^24 and never wraps.
constexpr std::array<uint8_t, 65536> buildScaledLog2Table() {
    std::array<uint8_t, 65536> table{};
    uint32_t accumulator = 14155776;
    for (uint32_t x = 2; x < 65536; ++x) {
        accumulator += 774541002u / (2 * x - 1);
        table[x] = static_cast<uint8_t>(accumulator >> 24);
    }
    return table;
}

}  // namespace

constexpr std::array<int16_t, 4096> logitTable = buildLogitTable();
constexpr std::array<uint8_t, 65536> scaledLog2Table = buildScaledLog2Table();

}  // namespace lumox
